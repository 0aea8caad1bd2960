#pragma once

#include "presentation/features/calendar_builder/calendar_dialog_frame.h"

#include <optional>

class QLineEdit;

// The name prompt of the calendar builder: one text field that takes the
// focus at once, "Cancel" and "Save". Save answers the text exactly as typed
// (untrimmed); Enter in the field does nothing, Escape cancels.
class TextPromptDialog : public CalendarDialogFrame {
    Q_OBJECT
public:
    TextPromptDialog(const QString& title, const QString& label, const QString& initialText, QWidget* parent = nullptr);

    QString text() const;

    // Shows the prompt; the text, or none when it was not saved.
    static std::optional<QString> ask(QWidget* parent, const QString& title, const QString& label,
                                      const QString& initialText);

private:
    QLineEdit* m_field = nullptr;
};
