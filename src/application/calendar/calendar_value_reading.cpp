/*
 * Reads loosely typed database values as the dates, durations and flags that calendar events need.
 * Each reader takes null or unreadable input as none instead of failing, and tries the stored
 * number type before falling back to trimmed text. The flag reader also serves the bool_equals
 * record filter, so a change to its accepted words alters which records that filter selects.
 */
#include "application/calendar/calendar_value_reading.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"

#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<qint64> truncated(double number) {
    // Casting a double outside the qint64 range is undefined, so the limit sits just below 2^63,
    // about 9.22e18. The cast drops the fraction towards zero: -1.9 becomes -1.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(number);
}

DateTimeValue asLocal(const DateTimeValue& value) { return value.isUtc() ? value.toLocal() : value; }

}  // namespace

std::optional<DateTimeValue> CalendarValueReading::dateFromValue(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    if (value.isInteger() || value.isReal()) {
        const std::optional<qint64> millis = value.isInteger() ? value.asInteger() : truncated(*value.asReal());
        // Numbers are milliseconds since the epoch. The bound is checked before multiplying by
        // 1000, so the product can neither overflow nor leave the range of DateTimeValue.
        if (!millis || *millis > DateTimeValue::maxMicrosecondsFromEpoch / 1000 ||
            *millis < -DateTimeValue::maxMicrosecondsFromEpoch / 1000) {
            return std::nullopt;
        }
        return DateTimeValue::fromMicrosecondsSinceEpoch(*millis * 1000, false);
    }
    const QString text = value.toText().trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (const std::optional<TemporalValue> temporal = temporalFromValue(QVariant(text))) {
        // Text with an offset names an exact instant and is converted to local time; without one
        // it falls through to the parsers below.
        if (temporal->offset) return temporal->instant.toLocal();
    }
    // An ISO-8601 date or date-time (a year of four or more digits first).
    static const QRegularExpression isoStart(QStringLiteral(R"(\A[+-]?\d{4,6}-?\d\d-?\d\d)"));
    // Has to come before the split below, which would cut "2024-05-01 10:30" down to its date and
    // lose the time.
    if (isoStart.match(text).hasMatch()) {
        if (const std::optional<DateTimeValue> iso = parseDateFlexible(text)) return asLocal(*iso);
    }
    static const QRegularExpression pieceEnd(QStringLiteral(R"(\s+|T)"));
    const QRegularExpressionMatch split = pieceEnd.match(text);
    // Keeps just the part before the first space or T. A T in first place leaves nothing to parse,
    // so such text goes on to the last attempt whole.
    if (split.hasMatch() && split.capturedStart() > 0) {
        if (const std::optional<DateTimeValue> date = parseDateFlexible(text.left(split.capturedStart()))) {
            return asLocal(*date);
        }
    }
    if (const std::optional<DateTimeValue> date = parseDateFlexible(text)) return asLocal(*date);
    return std::nullopt;
}

std::optional<qint64> CalendarValueReading::durationFromValue(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    if (value.isInteger()) return value.asInteger();
    if (value.isReal()) return truncated(*value.asReal());
    bool ok = false;
    const double number = value.toText().trimmed().toDouble(&ok);
    // The whole text must be a number: "90.7" gives 90, while "90 min" gives none. A parsed
    // infinity is turned away by truncated.
    return ok ? truncated(number) : std::nullopt;
}

// Numbers and text differ: a stored number 2 is true, but the text "2" is in neither list and
// gives none.
std::optional<bool> CalendarValueReading::boolFromValue(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    if (value.isInteger()) return *value.asInteger() != 0;
    if (value.isReal()) return *value.asReal() != 0;
    const QString text = value.toText().trimmed().toLower();
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                 QStringLiteral("да")};
    static const QStringList no{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                QStringLiteral("нет")};
    if (yes.contains(text)) return true;
    if (no.contains(text)) return false;
    return std::nullopt;
}
