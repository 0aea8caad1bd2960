#pragma once

#include "application/builder/builder_rules_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <QSize>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// "Action": an action on record create or delete of the current table:
// create one record in a table with a formula per field, or delete the
// records of a table that match a condition. The two parts keep their own
// inputs while the action type switches; Save takes the current one and
// stays open with the check's message when an expression is refused.
class ActionRuleDialog : public DialogFrame {
    Q_OBJECT
public:
    // `window`: the size of the window the dialog is sized for; the
    // parent's screen when not given.
    explicit ActionRuleDialog(builder::ActionRuleDialogInput input, QWidget* parent = nullptr,
                              std::optional<QSize> window = std::nullopt);

    // Shows the dialog; the rule on "Save", none otherwise.
    static std::optional<builder::ActionRuleResult> ask(QWidget* parent, const builder::ActionRuleDialogInput& input);
    // The dialog's width and, on a small window, its height.
    static std::pair<int, std::optional<int>> sizeFor(QSize window);

    const builder::ActionRuleForm& form() const { return m_form; }
    const QList<builder::FieldRow>& insertFields() const { return m_insertFields; }
    const QList<builder::FieldRow>& deleteFields() const { return m_deleteFields; }
    const std::optional<builder::ActionRuleResult>& result() const { return m_result; }
    QLabel* errorLabel() const { return m_error; }

    void save();
    void loadInsertFields(const QString& entityKey);
    void loadDeleteFields(const QString& entityKey);
    // Sets the condition row's source as "Select source field" does.
    void setConditionSource(const QString& source);

private:
    void buildBody(QVBoxLayout* column, QWidget* body);
    void rebuild();
    void rebuildRows();
    QList<builder::FieldRow> load(const QString& entityKey) const;

    builder::ActionRuleDialogInput m_input;
    builder::ActionRuleForm m_form;
    QList<builder::FieldRow> m_insertFields;
    QList<builder::FieldRow> m_deleteFields;
    bool m_compact = false;
    std::optional<builder::ActionRuleResult> m_result;

    QLineEdit* m_title = nullptr;
    QComboBox* m_event = nullptr;
    QComboBox* m_kind = nullptr;
    QWidget* m_createPart = nullptr;
    QComboBox* m_insertTable = nullptr;
    QScrollArea* m_insertList = nullptr;
    QWidget* m_deletePart = nullptr;
    QComboBox* m_deleteTable = nullptr;
    QWidget* m_conditionHolder = nullptr;
    QLabel* m_source = nullptr;
    QPushButton* m_addCondition = nullptr;
    QPlainTextEdit* m_where = nullptr;
    QLabel* m_error = nullptr;
};
