#pragma once

#include <QCoreApplication>
#include <QString>

// The fixed texts of the calendar screen, its toolbar, month and year views.
class CalendarViewTexts {
    Q_DECLARE_TR_FUNCTIONS(CalendarViewTexts)
public:
    static QString day() { return tr("Day"); }
    static QString week() { return tr("Week"); }
    static QString month() { return tr("Month"); }
    static QString year() { return tr("Year"); }
    static QString grid() { return tr("Grid"); }
    static QString resources() { return tr("Resources"); }
    static QString regularDay() { return tr("Regular day"); }
    static QString previousPeriod() { return tr("Previous period"); }
    static QString nextPeriod() { return tr("Next period"); }
    static QString refresh() { return tr("Refresh"); }
    static QString viewMenu() { return tr("View"); }
    static QString calendar() { return tr("Calendar"); }
    static QString failedToLoad(const QString& message) { return tr("Calendar failed to load: %1").arg(message); }
    static QString notConfigured() { return tr("Calendars are not configured. Open Builder -> Calendars."); }
    // "n events" whatever n is.
    static QString eventCount(qint64 count) { return tr("%1 events").arg(count); }

    // The number of a view's sources with its noun: English "1 source", else
    // "n sources"; the Russian catalogue holds the plural forms of both texts.
    static QString sourcesCount(qint64 count) {
        const int n = int(count);
        return count == 1 ? tr("%n source", nullptr, n) : tr("%n sources", nullptr, n);
    }
};
