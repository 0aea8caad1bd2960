/*
 * Edits the label and hidden flag of one layout item and leaves the outcome in m_result. The
 * constructor fills the inputs, and save checks them, stores the result and closes the dialog. The
 * result stays unset unless save succeeds.
 */
#include "presentation/features/builder/layout_item_dialog.h"

#include "presentation/features/builder/builder_dialog_fields.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LayoutItemDialog::LayoutItemDialog(const QString& kind, const std::optional<QString>& label, bool isHidden,
                                   QWidget* parent)
    : DialogFrame(parent), m_kind(kind) {
    setObjectName(QStringLiteral("layoutItemDialog"));
    // Any kind other than "tab" gets the divider's texts, yet m_kind keeps the string as given and
    // save returns it unchanged.
    const bool tab = kind == QLatin1String("tab");
    setTitle(tab ? tr("Tab") : tr("Divider"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_label = addLabelledField(column, body, tab ? tr("Tab title") : tr("Builder label"));
    m_label->setObjectName(QStringLiteral("layoutItemLabel"));
    // The default text is for a missing label only; a label that is given but empty shows as an
    // empty box.
    m_label->setText(label ? *label : (tab ? tr("New tab") : tr("Divider")));
    m_hidden = new QCheckBox(tr("Hide in form"), body);
    m_hidden->setObjectName(QStringLiteral("layoutItemHidden"));
    m_hidden->setChecked(isHidden);
    column->addWidget(m_hidden);
    setBody(body, 420);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this,
            &LayoutItemDialog::save);
    m_label->setFocus();
}

void LayoutItemDialog::save() {
    const QString label = m_label->text().trimmed();
    // Returning before accept keeps the dialog open, so the user can still enter a label.
    if (label.isEmpty()) return;
    m_result = builder::LayoutItemResult{m_kind, label, m_hidden->isChecked()};
    accept();
}
