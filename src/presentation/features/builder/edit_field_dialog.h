#pragma once

#include "application/builder/builder_field_edit_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <QSize>

#include <optional>

class CodePanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ResponsiveDialogSplit;

// The size of the dialog's content and whether its panes are tabs.
struct EditFieldDialogLayout {
    QSize content;
    bool narrow = false;
};

// One field in two panes: "Settings" and "Code", the same settings as a
// JSON object. The code follows the settings until the user edits it; from
// then on "Save" reads the code. "Save" gives the result once the page's
// check accepts it; "Cancel" and closing give none.
class EditFieldDialog : public DialogFrame {
    Q_OBJECT
public:
    using Check = builder::BuilderFieldEditDialogs::Check;

    EditFieldDialog(builder::EditFieldInputs inputs, Check check, QWidget* parent = nullptr,
                    std::optional<QSize> screen = std::nullopt);

    static EditFieldDialogLayout layoutFor(QSize screen);

    const std::optional<builder::EditFieldResult>& result() const { return m_result; }
    const builder::EditFieldSettings& settings() const { return m_settings; }
    bool codeEdited() const { return m_codeEdited; }
    CodePanel* codePanel() const { return m_code; }
    ResponsiveDialogSplit* split() const { return m_split; }
    QWidget* settingsContent() const { return m_content; }
    QLabel* saveError() const { return m_saveError; }

    // Writes the code from the settings; without `force` only while the
    // user has not edited it.
    void syncCodeFromState(bool force = false);
    void save();
    // Builds the Settings pane anew from the settings and, while the code
    // is unedited, brings the code in step after the frame.
    void rebuild();

private:
    QWidget* buildSettings();
    void addAutoValue(QVBoxLayout* column, QWidget* parent);
    void addTriggers(QVBoxLayout* column, QWidget* parent);
    std::optional<QString> runFormulaBuilder(const std::optional<QString>& initial);
    QString codeErrorText(builder::FieldCodeError error) const;

    builder::EditFieldInputs m_inputs;
    Check m_check;
    EditFieldDialogLayout m_layout;
    builder::EditFieldSettings m_settings;
    bool m_codeEdited = false;
    bool m_closed = false;
    std::optional<builder::EditFieldResult> m_result;
    // The formula tree, asked for when a formula builder first opens.
    std::optional<QList<builder::PathNode>> m_formulaNodes;

    QScrollArea* m_settingsScroll = nullptr;
    QWidget* m_content = nullptr;
    CodePanel* m_code = nullptr;
    ResponsiveDialogSplit* m_split = nullptr;
    QLabel* m_saveError = nullptr;
};
