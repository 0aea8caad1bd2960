#pragma once

#include "application/builder/builder_rules_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <QSize>

#include <optional>

class CodePanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class ResponsiveDialogSplit;

// "Rule": one validation rule as a form (Settings) and as JSON (Code). The
// Code pane follows the form until the user edits it; from then on Save
// reads the rule from the code. Save runs the check of the condition and
// stays open with its message when the condition cannot be stored.
class RuleDialog : public DialogFrame {
    Q_OBJECT
public:
    // `screen`: the size the dialog is laid out for; the parent's screen
    // when not given.
    explicit RuleDialog(builder::RuleDialogInput input, QWidget* parent = nullptr,
                        std::optional<QSize> screen = std::nullopt);

    // Shows the dialog; the rule on "Save", none otherwise.
    static std::optional<builder::RuleResult> ask(QWidget* parent, const builder::RuleDialogInput& input);
    // The size of the dialog's body and whether its panes are tabs.
    static std::pair<QSize, bool> layoutFor(QSize screen);
    // False when the app window that `parent` belongs to is too narrow for
    // the two panes side by side (each needs kMinPaneWidth); such a window
    // gets the panes as tabs, whatever the screen. True without a parent.
    static bool panesFitBeside(const QWidget* parent);
    static constexpr int kMinPaneWidth = 280;

    const builder::RuleForm& form() const { return m_form; }
    const std::optional<builder::RuleResult>& result() const { return m_result; }
    bool codeEdited() const { return m_codeEdited; }
    CodePanel* codePanel() const { return m_code; }
    ResponsiveDialogSplit* split() const { return m_split; }

    // Save as the button does it.
    void save();
    // Writes the form's JSON into the Code pane unless the user edited it
    // (or always, forced).
    void syncRuleCode(bool force = false);
    // The rule the edited Code pane holds; none (with the error shown) when
    // it cannot be read, none without an edit.
    std::optional<builder::RuleResult> parseRuleCodeOrNull();

private:
    void buildSettings(QWidget* pane);
    // Shows the parts of the chosen scope and the exception chips, then
    // brings the Code pane in step.
    void rebuild();
    void pickExceptions();
    void openConditionBuilder();
    QString fieldLabel(const QString& name) const;

    builder::RuleDialogInput m_input;
    builder::RuleForm m_form;
    bool m_codeEdited = false;
    std::optional<builder::RuleResult> m_result;

    QComboBox* m_scope = nullptr;
    QLabel* m_fieldLabel = nullptr;
    QComboBox* m_field = nullptr;
    QWidget* m_exceptions = nullptr;
    QWidget* m_chips = nullptr;
    QPlainTextEdit* m_when = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QCheckBox* m_enabled = nullptr;
    CodePanel* m_code = nullptr;
    ResponsiveDialogSplit* m_split = nullptr;
};
