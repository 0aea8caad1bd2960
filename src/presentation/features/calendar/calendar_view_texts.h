#pragma once

#include <QCoreApplication>
#include <QLocale>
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

    // The number of a view's sources with the noun the language gives it:
    // English "1 source", else "n sources"; Russian by the last digits.
    static QString sourcesCount(qint64 count, const QLocale& locale = QLocale()) {
        if (locale.language() == QLocale::Russian) {
            const qint64 last = count % 10;
            const qint64 lastTwo = count % 100;
            if (last == 1 && lastTwo != 11) return tr("%1 source").arg(count);
            if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
                return tr("%1 sources", "two to four").arg(count);
            return tr("%1 sources").arg(count);
        }
        return count == 1 ? tr("%1 source").arg(count) : tr("%1 sources").arg(count);
    }
};
