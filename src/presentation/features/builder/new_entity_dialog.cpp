/*
 * Collects the title, the key and the seed choice of a new table into one result. The same
 * _safeKey function serves twice: the key proposal gets it for filling the key box, and create()
 * applies it to the key that is finally there. An unusable key keeps the dialog open with a
 * message, which the next change of the key hides.
 */
#include "presentation/features/builder/new_entity_dialog.h"

#include "application/builder/builder_row_values.h"
#include "presentation/features/builder/key_proposal.h"
#include "presentation/features/builder/builder_dialog_fields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewEntityDialog::NewEntityDialog(QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("newEntityDialog"));
    setTitle(tr("New table"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_title = addLabelledField(column, body, tr("Title"));
    m_title->setObjectName(QStringLiteral("newEntityTitle"));
    m_key = addLabelledField(column, body, tr("Table key (table)"));
    m_key->setObjectName(QStringLiteral("newEntityKey"));
    m_keyError = new QLabel(body);
    m_keyError->setObjectName(QStringLiteral("newEntityKeyError"));
    m_keyError->setWordWrap(true);
    // Lightness runs from 0 to 255, so a window colour below 128 counts as a dark theme and takes
    // the paler red. The choice is made once, when the dialog is built.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    m_keyError->setStyleSheet(dark ? QStringLiteral("color: #ffb4ab;") : QStringLiteral("color: #ba1a1a;"));
    m_keyError->hide();
    column->addWidget(m_keyError);
    m_seed = addSeedSwitch(column, body, tr("Reference data in template"),
                           tr("Rows of this table will be installed with the template."));
    m_seed->setObjectName(QStringLiteral("newEntitySeed"));
    setBody(body, 420);

    new KeyProposal(m_title, m_key, &builder::_safeKey);
    // textChanged fires for typed text and for text set by code, so a newly proposed key hides the
    // message as well.
    connect(m_key, &QLineEdit::textChanged, m_keyError, &QLabel::hide);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Create"), QStringLiteral("createButton")), &QPushButton::clicked, this,
            &NewEntityDialog::create);
    m_title->setFocus();
}

void NewEntityDialog::create() {
    const QString title = m_title->text().trimmed();
    const QString key = m_key->text().trimmed();
    // Both texts are already trimmed, so a box holding only spaces counts as empty and the dialog
    // stays open without a message.
    if (title.isEmpty() || key.isEmpty()) return;
    const QString entityKey = builder::_safeKey(key);
    if (entityKey.isEmpty()) {
        m_keyError->setText(tr("Use Latin or Cyrillic letters or digits in the key."));
        m_keyError->show();
        return;
    }
    // The result carries both the derived entity key and the trimmed key it was made from.
    m_result = builder::NewEntityResult{entityKey, key, title, m_seed->isChecked()};
    accept();
}
