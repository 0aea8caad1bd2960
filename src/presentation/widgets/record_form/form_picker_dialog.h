#pragma once

#include <QDate>
#include <QDialog>
#include <QTime>

class QCalendarWidget;
class QTimeEdit;

// The record form's date picker (a calendar from 1 January 1900 to
// 1 January 2100, no typing) and time picker (hour and minute). Opened
// window-modal without blocking; the result comes with `accepted`.
class FormPickerDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { date, time };

    static FormPickerDialog* forDate(const QDate& initial, QWidget* parent);
    static FormPickerDialog* forTime(const QTime& initial, QWidget* parent);

    Mode mode() const { return m_mode; }
    QDate selectedDate() const;
    QTime selectedTime() const;
    // For tests and keyboard users: the value the dialog shows.
    void setSelectedDate(const QDate& date);
    void setSelectedTime(const QTime& time);

    QCalendarWidget* calendar() const { return m_calendar; }
    QTimeEdit* timeEdit() const { return m_time; }

    static QDate firstDate() { return QDate(1900, 1, 1); }
    static QDate lastDate() { return QDate(2100, 1, 1); }

private:
    FormPickerDialog(Mode mode, QWidget* parent);

    Mode m_mode;
    QCalendarWidget* m_calendar = nullptr;
    QTimeEdit* m_time = nullptr;
};
