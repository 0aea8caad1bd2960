#pragma once

#include "application/builder/builder_fields_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// "New field: <type>": label, name (proposed from the label until the user
// types one), form width, display format, the auto value (a default value,
// or a default formula from the formula builder, which disables it), rows
// for multiline text and "Show in form". "Create" refuses an invalid name
// with the rule under the name box and a refused default formula with its
// message; a blank label blocks it silently.
class NewFieldDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit NewFieldDialog(builder::NewFieldRequest request, QWidget* parent = nullptr);

    // Set when the dialog closed with "Create".
    const std::optional<builder::NewFieldResult>& result() const { return m_result; }
    const std::optional<QString>& defaultFormula() const { return m_defaultFormula; }
    // What the formula builder gave, or none to clear.
    void setDefaultFormula(const std::optional<QString>& formula);
    void create();

    static QString nameRuleText();

private:
    void openFormulaBuilder();

    builder::NewFieldRequest m_request;
    std::optional<QString> m_defaultFormula;
    QLineEdit* m_label = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    QComboBox* m_width = nullptr;
    QLineEdit* m_format = nullptr;
    QLineEdit* m_defaultValue = nullptr;
    QPushButton* m_formulaButton = nullptr;
    QToolButton* m_clearFormula = nullptr;
    QLabel* m_formulaText = nullptr;
    QLabel* m_formulaError = nullptr;
    QLineEdit* m_rows = nullptr;
    QCheckBox* m_show = nullptr;
    std::optional<builder::NewFieldResult> m_result;
};
