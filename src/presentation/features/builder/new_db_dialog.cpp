/*
 * Asks for the title of a new database in a single text box. "Create" copies the text into the
 * result and then accepts the dialog; the text is neither trimmed nor checked here, so an empty
 * box gives a set result holding an empty string.
 */
#include "presentation/features/builder/new_db_dialog.h"

#include "presentation/features/builder/builder_dialog_fields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewDbDialog::NewDbDialog(QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("newDbDialog"));
    setTitle(tr("New database"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = addLabelledField(column, body, tr("Title"));
    m_title->setObjectName(QStringLiteral("newDbTitle"));
    setBody(body, 420);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Create"), QStringLiteral("createButton")), &QPushButton::clicked, this, [this] {
        m_result = m_title->text();
        accept();
    });
    m_title->setFocus();
}
