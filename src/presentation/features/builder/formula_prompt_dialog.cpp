/*
 * Runs a modal prompt with a single input and gives back what was entered as an optional. Each
 * constructor creates just one of the two inputs, and the shared OK handler tells the prompts
 * apart by whether m_value is set. The static ask functions hand a new dialog to ModalRun and read
 * the matching result from it.
 */
#include "presentation/features/builder/formula_prompt_dialog.h"

#include "presentation/utils/modal_run.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

FormulaPromptDialog::FormulaPromptDialog(const QString& title, bool autofocus, QWidget* parent)
    : DialogFrame(parent) {
    setObjectName(QStringLiteral("formulaValuePrompt"));
    setTitle(title);
    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("formulaPromptValue"));
    setBody(m_value, 420);
    if (autofocus) m_value->setFocus();
    addButtons();
}

FormulaPromptDialog::FormulaPromptDialog(const QString& title, const QList<builder::FieldRow>& fields, QWidget* parent)
    : DialogFrame(parent), m_fields(fields) {
    setObjectName(QStringLiteral("formulaFieldPrompt"));
    setTitle(title);
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("formulaPromptField"));
    // Items are added in the order of m_fields, so the OK handler can use the combo index to look
    // up the field.
    for (const builder::FieldRow& field : fields) m_field->addItem(field.label);
    // QComboBox selects the first item added to an empty box, so the choice is cleared after
    // filling.
    m_field->setCurrentIndex(-1);
    setBody(m_field, 420);
    addButtons();
}

void FormulaPromptDialog::addButtons() {
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("OK"), QStringLiteral("okButton")), &QPushButton::clicked, this, [this] {
        // OK closes the prompt even with nothing entered; the result then stays unset, just as on
        // Cancel. Typing " 12 " gives "12".
        if (m_value) {
            const QString text = m_value->text().trimmed();
            if (!text.isEmpty()) m_valueResult = text;
        } else if (const int i = m_field->currentIndex(); i >= 0 && i < m_fields.size()) {
            m_fieldResult = m_fields[i];
        }
        accept();
    });
}

std::optional<QString> FormulaPromptDialog::askValue(QWidget* parent, const QString& title, bool autofocus) {
    return ModalRun::ask(new FormulaPromptDialog(title, autofocus, parent),
                         [](FormulaPromptDialog& dialog) { return dialog.valueResult(); });
}

std::optional<builder::FieldRow> FormulaPromptDialog::askField(QWidget* parent, const QList<builder::FieldRow>& fields,
                                                               const QString& title) {
    return ModalRun::ask(new FormulaPromptDialog(title, fields, parent),
                         [](FormulaPromptDialog& dialog) { return dialog.fieldResult(); });
}
