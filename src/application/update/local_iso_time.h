#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A time as a local ISO-8601 stamp without a zone, with milliseconds
// (2025-03-05T14:07:09.254), the form of stored times; empty for an invalid
// time.
QString formatLocalIsoTime(const QDateTime& time);

// Reads a stored ISO-8601 time leniently as a local time (with or without
// fractional seconds; a zone, when present, is converted to local time).
// Blank or unparsable texts give none.
std::optional<QDateTime> parseLocalIsoTime(const QString& text);
