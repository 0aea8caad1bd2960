#pragma once

#include "application/builder/builder_fields_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Calculation": a new calculated field: label, name (proposed from the
// label until the user types one), result type, the formula from the visual
// editor and "Show in form". "Create" refuses an invalid name with the rule
// under the name box and a refused formula with its message; without a
// label or a formula it does nothing.
class NewFormulaDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit NewFormulaDialog(builder::NewFormulaRequest request, QWidget* parent = nullptr);

    const std::optional<builder::NewFormulaResult>& result() const { return m_result; }
    const QString& expression() const { return m_expr; }
    void setExpression(const QString& expr);
    void create();

private:
    void openVisualEditor();

    builder::NewFormulaRequest m_request;
    QString m_expr;
    QLineEdit* m_label = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    QComboBox* m_type = nullptr;
    QPushButton* m_editor = nullptr;
    QLabel* m_exprText = nullptr;
    QLabel* m_exprError = nullptr;
    QCheckBox* m_show = nullptr;
    std::optional<builder::NewFormulaResult> m_result;
};
