#pragma once

#include "application/builder/builder_fields_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QCheckBox;
class QLineEdit;

// The dialog of a form tab or divider: its label and "Hide in form". A new
// item (no label given) starts with "New tab" or "Divider" in the current
// language, which is stored as typed text. "Save" with a blank label does
// nothing.
class LayoutItemDialog : public DialogFrame {
    Q_OBJECT
public:
    LayoutItemDialog(const QString& kind, const std::optional<QString>& label, bool isHidden,
                     QWidget* parent = nullptr);

    const std::optional<builder::LayoutItemResult>& result() const { return m_result; }
    void save();

private:
    QString m_kind;
    QLineEdit* m_label = nullptr;
    QCheckBox* m_hidden = nullptr;
    std::optional<builder::LayoutItemResult> m_result;
};
