/*
 * Shows a window-modal dialog with a calendar or a time field above Cancel and OK. The mode
 * decides which of m_calendar and m_time is created; the other stays null, and the value getters
 * and setters test for that. forDate and forTime fill in the starting value but leave showing the
 * dialog to the caller.
 */
#include "presentation/widgets/record_form/form_picker_dialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

FormPickerDialog::FormPickerDialog(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode) {
    // The dialog deletes itself once closed, so the chosen value has to be read while `accepted`
    // is handled.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    if (mode == Mode::date) {
        setWindowTitle(tr("Pick date"));
        m_calendar = new QCalendarWidget;
        m_calendar->setDateRange(firstDate(), lastDate());
        m_calendar->setGridVisible(false);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        column->addWidget(m_calendar);
        // Double-clicking a date or pressing Enter on it accepts at once; a single click only
        // selects.
        connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    } else {
        setWindowTitle(tr("Pick time"));
        m_time = new QTimeEdit;
        m_time->setDisplayFormat(QStringLiteral("HH:mm"));
        m_time->setMinimumWidth(160);
        column->addWidget(m_time);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    auto* ok = new QPushButton(tr("OK"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

FormPickerDialog* FormPickerDialog::forDate(const QDate& initial, QWidget* parent) {
    auto* dialog = new FormPickerDialog(Mode::date, parent);
    dialog->setSelectedDate(initial);
    return dialog;
}

FormPickerDialog* FormPickerDialog::forTime(const QTime& initial, QWidget* parent) {
    auto* dialog = new FormPickerDialog(Mode::time, parent);
    dialog->setSelectedTime(initial);
    return dialog;
}

QDate FormPickerDialog::selectedDate() const { return m_calendar ? m_calendar->selectedDate() : QDate(); }

QTime FormPickerDialog::selectedTime() const { return m_time ? m_time->time() : QTime(); }

void FormPickerDialog::setSelectedDate(const QDate& date) {
    if (!m_calendar) return;
    // An invalid date opens on today. Others are pulled into the range: a day in 1850 shows as 1
    // January 1900.
    const QDate clamped = date.isValid() ? std::clamp(date, firstDate(), lastDate()) : QDate::currentDate();
    m_calendar->setSelectedDate(clamped);
}

void FormPickerDialog::setSelectedTime(const QTime& time) {
    // Seconds are dropped, so 14:35:50 becomes 14:35:00.
    if (m_time) m_time->setTime(QTime(time.hour(), time.minute()));
}
