#pragma once

#include <QDateTime>
#include <QMetaType>

#include <chrono>
#include <optional>

// A calendar date and time of day to the microsecond, flagged as the
// computer's local time or as UTC. Years use astronomical numbering (year 0
// is 1 BC).
//
// A local value keeps its wall-clock fields exactly as they were built, even
// a time that the local zone skips at a daylight-saving change; it is tied to
// a moment only when one is asked for (microsecondsSinceEpoch, toUtc,
// offsetFromUtc), using the zone in effect at that call. So a stored
// wall-clock time is never moved by the zone of the computer that reads it.
//
// Values lie within 100,000,000 days of 1970-01-01 (years -271821 to 275760);
// builders give none outside that range and never throw.
class DateTimeValue {
public:
    static constexpr qint64 maxMicrosecondsFromEpoch = 8'640'000'000'000'000'000;

    // 1970-01-01T00:00:00 UTC.
    DateTimeValue() = default;

    // Builds a value from calendar fields. Fields beyond their range roll over
    // into the next larger unit, in both directions: month 13 is January of
    // the next year, day 0 the last day of the previous month, February 30
    // a day in March, hour 24 midnight of the next day, minute -1 the last
    // minute of the previous hour.
    static std::optional<DateTimeValue> local(qint64 year, qint64 month, qint64 day, qint64 hour = 0, qint64 minute = 0,
                                              qint64 second = 0, qint64 millisecond = 0, qint64 microsecond = 0);
    static std::optional<DateTimeValue> utc(qint64 year, qint64 month, qint64 day, qint64 hour = 0, qint64 minute = 0,
                                            qint64 second = 0, qint64 millisecond = 0, qint64 microsecond = 0);

    // The moment given in microseconds since 1970-01-01T00:00:00Z, expressed
    // in local time or in UTC.
    static std::optional<DateTimeValue> fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc);
    // A QDateTime in local time stays local; any other (UTC, a fixed offset,
    // a named zone) becomes the UTC value of its moment. Invalid gives none.
    static std::optional<DateTimeValue> fromQDateTime(const QDateTime& dateTime);

    static DateTimeValue nowLocal();
    static DateTimeValue nowUtc();

    // Every calendar field at once, cheaper than asking for each in turn.
    struct Fields {
        qint64 year;
        int month, day, hour, minute, second, millisecond, microsecond;
    };
    Fields fields() const;

    bool isUtc() const { return m_utc; }
    qint64 year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;
    int microsecond() const;

    // The moment meant. A local wall-clock time that the zone skips is read
    // with the offset in effect before the skip (02:30 in a gap from 02:00 to
    // 03:00 is the moment shown as 03:30 after it).
    qint64 microsecondsSinceEpoch() const;
    // Zero for UTC; for a local value, wall-clock time minus its moment.
    std::chrono::seconds offsetFromUtc() const;

    DateTimeValue toUtc() const;
    DateTimeValue toLocal() const;

    // Same fields and same flag; a local and a UTC value are never equal.
    bool operator==(const DateTimeValue&) const = default;

private:
    DateTimeValue(qint64 fieldMicros, bool isUtc) : m_fieldMicros(fieldMicros), m_utc(isUtc) {}
    static std::optional<DateTimeValue> fromFields(bool isUtc, qint64 year, qint64 month, qint64 day, qint64 hour,
                                                   qint64 minute, qint64 second, qint64 millisecond,
                                                   qint64 microsecond);

    // The wall-clock fields as microseconds since 1970-01-01T00:00 of the
    // value's own clock (equal to the moment for UTC values).
    qint64 m_fieldMicros = 0;
    bool m_utc = true;
};

Q_DECLARE_METATYPE(DateTimeValue)
