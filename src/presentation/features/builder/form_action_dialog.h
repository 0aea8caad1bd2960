#pragma once

#include "application/builder/builder_rules_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <QSize>

#include <optional>

class CodePanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;
class ResponsiveDialogSplit;

// "Formula button": a form button as a form (Settings) and as JSON (Code).
// "Fill field" writes a formula into a field of the record; "Create record"
// inserts one record, or N, into a chosen table with a formula per field.
// The Code pane follows the form until the user edits it; from then on the
// code is the button, once the form also passes its own checks. Submitting
// runs the button's check and stays open with its message when refused.
class FormActionDialog : public DialogFrame {
    Q_OBJECT
public:
    // `screen`: the size the dialog is laid out for; the parent's screen
    // when not given.
    explicit FormActionDialog(builder::FormActionDialogInput input, QWidget* parent = nullptr,
                              std::optional<QSize> screen = std::nullopt);

    // Shows the dialog; the button on "Create"/"Save", none otherwise.
    static std::optional<builder::FormActionResult> ask(QWidget* parent, const builder::FormActionDialogInput& input);

    const builder::FormActionForm& form() const { return m_form; }
    const QList<builder::FieldRow>& insertFields() const { return m_insertFields; }
    const std::optional<builder::FormActionResult>& result() const { return m_result; }
    bool codeEdited() const { return m_codeEdited; }
    CodePanel* codePanel() const { return m_code; }
    // The text of the last snack bar the dialog showed.
    const QString& lastSnackText() const { return m_lastSnack; }

    void submit();
    void syncActionCode(bool force = false);
    std::optional<builder::FormActionResult> parseActionCodeOrNull();
    void loadInsertFields(const QString& entityKey);

private:
    void buildSettings(QWidget* pane);
    void rebuild();
    void rebuildFieldRows();
    void snack(const QString& text);
    QString refusalText(const builder::FormActionRefusal& refusal) const;

    builder::FormActionDialogInput m_input;
    builder::FormActionForm m_form;
    QList<builder::FieldRow> m_insertFields;
    bool m_loading = false;
    bool m_codeEdited = false;
    bool m_compact = false;
    std::optional<builder::FormActionResult> m_result;
    QString m_lastSnack;

    QLineEdit* m_title = nullptr;
    QComboBox* m_kind = nullptr;
    QWidget* m_fillPart = nullptr;
    QComboBox* m_target = nullptr;
    QPushButton* m_formula = nullptr;
    QLabel* m_expression = nullptr;
    QWidget* m_createPart = nullptr;
    QComboBox* m_table = nullptr;
    QCheckBox* m_repeat = nullptr;
    QWidget* m_repeatPart = nullptr;
    QLabel* m_repeatCount = nullptr;
    QProgressBar* m_progress = nullptr;
    QScrollArea* m_fieldList = nullptr;
    QComboBox* m_width = nullptr;
    QCheckBox* m_show = nullptr;
    CodePanel* m_code = nullptr;
    ResponsiveDialogSplit* m_split = nullptr;
};
