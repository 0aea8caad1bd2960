/*
 * Converts between QDateTime and stored time text, using local time both ways and giving an empty
 * result for unusable input.
 */
#include "application/update/local_iso_time.h"

#include "core/utils/date_helpers.h"

QString formatLocalIsoTime(const QDateTime& time) {
    const auto value = DateTimeValue::fromQDateTime(time.toLocalTime());
    return value ? formatIsoTimestamp(*value) : QString();
}

std::optional<QDateTime> parseLocalIsoTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        // A date alone ("2025-03-05") is a valid ISO-8601 time at midnight.
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        // Uses the day's first valid moment, since a daylight saving change can skip midnight.
        parsed = date.startOfDay();
    }
    return parsed.toLocalTime();
}
