#pragma once

#include "application/calendar/calendar_layout_form.h"
#include "presentation/features/calendar_builder/calendar_dialog_frame.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

// "Calendar layout": a view's default mode, week layout, first day of the
// week, month and year layouts, business day and grid step. Save answers
// the draft; a business day time that is neither blank nor a time keeps the
// dialog open with the field marked.
class LayoutDialog : public CalendarDialogFrame {
    Q_OBJECT
public:
    explicit LayoutDialog(const CalendarViewMeta& view, QWidget* parent = nullptr);

    const CalendarLayoutForm& form() const { return m_form; }

    // Shows the dialog; the draft, or none when cancelled.
    static std::optional<CalendarLayoutDraft> ask(QWidget* parent, const CalendarViewMeta& view);

private:
    QLineEdit* timeField(const QString& objectName, const QString& text, const QString& hint);
    // Marks the field when its text is no time; true when it is fine.
    bool checkTime(QLineEdit* field, QLabel* error);
    void save();

    CalendarLayoutForm m_form;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QLabel* m_startError = nullptr;
    QLabel* m_endError = nullptr;
};
