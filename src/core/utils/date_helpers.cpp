#include "core/utils/date_helpers.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString padded(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Writes `value` (not negative) with at least `width` digits, zero-padded;
// the end of what was written.
char* putDigits(char* out, qint64 value, int width) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

// Two digits of a field below 100.
char* putTwo(char* out, int value) {
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
    return out + 2;
}

// Three digits of a field below 1000.
char* putThree(char* out, int value) {
    out[0] = char('0' + value / 100);
    return putTwo(out + 1, value % 100);
}

// The storage date, "T" and the time of day to the second: at least four
// digits of year, a "-" before a negative one (-0001-01-01T00:00:00).
char* putStorageDateTime(char* out, const DateTimeValue::Fields& value, bool withTime) {
    if (value.year < 0) *out++ = '-';
    out = putDigits(out, value.year < 0 ? -value.year : value.year, 4);
    *out++ = '-';
    out = putTwo(out, value.month);
    *out++ = '-';
    out = putTwo(out, value.day);
    if (!withTime) return out;
    *out++ = 'T';
    out = putTwo(out, value.hour);
    *out++ = ':';
    out = putTwo(out, value.minute);
    *out++ = ':';
    return putTwo(out, value.second);
}

// Room for the longest stamp: -271821-04-20T00:00:00.000000Z.
constexpr int kStampCapacity = 40;

// The ISO-8601 forms a user or a store may hand us; [0-9] rather than \d so
// that only ASCII digits count.
const QRegularExpression& isoPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?")));
    return pattern;
}

qint64 capturedNumber(const QRegularExpressionMatch& match, int group) {
    return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toLongLong();
}

// The fraction of a second as microseconds: the first six digits count.
qint64 fractionMicros(QStringView digits) {
    const QString six = digits.left(6).toString().leftJustified(6, QLatin1Char('0'));
    return six.toLongLong();
}

std::optional<DateTimeValue> fromIsoMatch(const QRegularExpressionMatch& match) {
    const qint64 year = capturedNumber(match, 1);
    const qint64 month = capturedNumber(match, 2);
    const qint64 day = capturedNumber(match, 3);
    const qint64 hour = capturedNumber(match, 4);
    qint64 minute = capturedNumber(match, 5);
    const qint64 second = capturedNumber(match, 6);
    const qint64 micros = fractionMicros(match.capturedView(7));
    if (match.capturedView(8).isEmpty()) return DateTimeValue::local(year, month, day, hour, minute, second, 0, micros);
    const qint64 offsetMinutes = capturedNumber(match, 10) * 60 + capturedNumber(match, 11);
    minute -= match.capturedView(9) == QLatin1String("-") ? -offsetMinutes : offsetMinutes;
    return DateTimeValue::utc(year, month, day, hour, minute, second, 0, micros);
}

std::optional<qint64> integerPart(const QString& part) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    const QString trimmed = part.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<DateTimeValue> parseDayMonthYear(const QString& text) {
    for (const QChar separator : {QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('/')}) {
        const QStringList parts = text.split(separator);
        if (parts.size() != 3) continue;
        const auto day = integerPart(parts[0]);
        const auto month = integerPart(parts[1]);
        const auto year = integerPart(parts[2]);
        if (day && month && year) return DateTimeValue::local(*year, *month, *day);
    }
    return std::nullopt;
}

}  // namespace

std::optional<DateTimeValue> parseDateFlexible(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // An ISO text out of range gives none rather than a day-month-year
    // reading of its dashes (999999-01-01 is not day 999999 of the year 1).
    const QRegularExpressionMatch iso = isoPattern().match(trimmed);
    if (iso.hasMatch()) return fromIsoMatch(iso);
    return parseDayMonthYear(trimmed);
}

QString formatStorageDate(const DateTimeValue& value) {
    char buffer[kStampCapacity];
    return QString::fromLatin1(buffer, putStorageDateTime(buffer, value.fields(), false) - buffer);
}

QString formatStorageDateTime(const DateTimeValue& value) {
    char buffer[kStampCapacity];
    return QString::fromLatin1(buffer, putStorageDateTime(buffer, value.fields(), true) - buffer);
}

QString formatDisplayDate(const DateTimeValue& value) {
    return padded(value.day(), 2) + QLatin1Char('-') + padded(value.month(), 2) + QLatin1Char('-') +
           QString::number(value.year());
}

QString formatIsoTimestamp(const DateTimeValue& value) {
    // Written straight into a buffer: every logged write stamps its entry.
    const DateTimeValue::Fields fields = value.fields();
    char buffer[kStampCapacity];
    char* out = putStorageDateTime(buffer, fields, true);
    *out++ = '.';
    out = putThree(out, fields.millisecond);
    if (fields.microsecond != 0) out = putThree(out, fields.microsecond);
    if (value.isUtc()) *out++ = 'Z';
    return QString::fromLatin1(buffer, out - buffer);
}

QString nowIso() { return formatIsoTimestamp(DateTimeValue::nowLocal()); }
