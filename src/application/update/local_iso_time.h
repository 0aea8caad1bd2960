#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Local ISO-8601 date and time without a zone, with milliseconds
// (2025-03-05T14:07:09.254), the form of stored times and log lines.
QString formatLocalIsoTime(const QDateTime& time);

// Reads a stored ISO-8601 time leniently as a local time (with or without
// fractional seconds; a zone, when present, is converted to local time).
// Blank or unparsable texts give none.
std::optional<QDateTime> parseLocalIsoTime(const QString& text);

// The same form for a time given in microseconds since the epoch, with three
// further digits of microseconds when they are not zero
// (2025-03-05T14:07:09.254031).
QString formatLocalIsoTimeMicros(qint64 microsecondsSinceEpoch);

// Microseconds since the epoch, now.
qint64 currentMicrosecondsSinceEpoch();
