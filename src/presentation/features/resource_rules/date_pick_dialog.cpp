/*
 * Lets the user choose one day in a calendar and hands it back to a waiting coroutine. OK and the
 * calendar's activated signal both accept the dialog; pick() opens it, waits and reads the
 * selected day.
 */
#include "presentation/features/resource_rules/date_pick_dialog.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>

DatePickDialog::DatePickDialog(QDate initial, QDate first, QDate last, QWidget* parent) : ResourceRulesDialog(parent) {
    setObjectName(QStringLiteral("datePickDialog"));
    setTitle(tr("Choose a date"));
    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("datePickCalendar"));
    m_calendar->setDateRange(first, last);
    m_calendar->setSelectedDate(initial);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setBody(m_calendar, 360);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("OK"), QStringLiteral("acceptButton")), &QPushButton::clicked, this, &QDialog::accept);
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QCoro::Task<std::optional<QDate>> DatePickDialog::pick(QWidget* parent, QDate initial, QDate first, QDate last) {
    auto* dialog = new DatePickDialog(initial, first, last, parent);
    const QPointer<DatePickDialog> watched(dialog);
    const std::optional<int> closed = co_await openAndWait(dialog);
    // The dialog can be destroyed with its parent during the wait, which the QPointer shows.
    if (!closed || !watched) co_return std::nullopt;
    const QDate picked = watched->calendar()->selectedDate();
    watched->deleteLater();
    // A day is selected in the calendar even on Cancel, so the result code decides.
    if (*closed != QDialog::Accepted) co_return std::nullopt;
    co_return picked;
}
