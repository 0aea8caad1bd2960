#pragma once

#include "presentation/features/resource_rules/resource_rules_dialog.h"

#include <QDate>

#include <optional>

class QCalendarWidget;

// A date picker: a month calendar between a first and a last date, with
// Cancel and OK; a double click or Enter on a day picks it.
class DatePickDialog : public ResourceRulesDialog {
    Q_OBJECT
public:
    DatePickDialog(QDate initial, QDate first, QDate last, QWidget* parent = nullptr);

    QCalendarWidget* calendar() const { return m_calendar; }

    // The picked date; none when the picker was closed without one.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QDate initial, QDate first, QDate last);

private:
    QCalendarWidget* m_calendar = nullptr;
};
