#pragma once

#include "application/builder/builder_field_row.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QComboBox;
class QLineEdit;

// The two small prompts of the formula builder's tabs: a value typed in a
// text field, or a field chosen from a drop-down (nothing chosen at first,
// the list not narrowed by type). "OK" gives the trimmed text or the field,
// none when empty; "Cancel" and closing give none.
class FormulaPromptDialog : public DialogFrame {
    Q_OBJECT
public:
    // A value prompt.
    FormulaPromptDialog(const QString& title, bool autofocus, QWidget* parent = nullptr);
    // A field prompt.
    FormulaPromptDialog(const QString& title, const QList<builder::FieldRow>& fields, QWidget* parent = nullptr);

    QLineEdit* valueEdit() const { return m_value; }
    QComboBox* fieldCombo() const { return m_field; }
    const std::optional<QString>& valueResult() const { return m_valueResult; }
    const std::optional<builder::FieldRow>& fieldResult() const { return m_fieldResult; }

    static std::optional<QString> askValue(QWidget* parent, const QString& title, bool autofocus = false);
    static std::optional<builder::FieldRow> askField(QWidget* parent, const QList<builder::FieldRow>& fields,
                                                     const QString& title);

private:
    void addButtons();

    QLineEdit* m_value = nullptr;
    QComboBox* m_field = nullptr;
    QList<builder::FieldRow> m_fields;
    std::optional<QString> m_valueResult;
    std::optional<builder::FieldRow> m_fieldResult;
};
