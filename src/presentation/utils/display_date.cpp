/*
 * Writes dates and times in the form of the context's language and reads typed text back. Both
 * directions choose the form through compactForm, so a compact date is read in the field order in
 * which it is written. Reading goes from strict to lenient: ISO-shaped text or the language's own
 * pattern first, then the flexible reader. Zoned text has its offset label cut off, the rest read
 * as wall time and both joined into storage text. Apart from regular expressions compiled once,
 * the functions keep no state.
 */
#include "presentation/utils/display_date.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace {

enum class CompactForm { monthDayYear, dayMonthYear, platform };

// Only the language counts, not the territory: British English gets the month first, just like
// American English.
CompactForm compactForm(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::English: return CompactForm::monthDayYear;
    case QLocale::Russian: return CompactForm::dayMonthYear;
    default: return CompactForm::platform;
    }
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// 2000 is a leap year because 400 divides it; 1900 is not, because only 100 does.
bool isLeapYear(qint64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must already be 1..12; strictDate checks that before it calls
// this.
int daysInMonth(qint64 year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The order of the tests matters: the month range is settled before daysInMonth uses it as an
// index. A day the month lacks gives none instead of rolling over, so 2/30/2024 is refused while
// 2/29/2024 passes.
std::optional<DateTimeValue> strictDate(qint64 year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return DateTimeValue::local(year, month, day);
}

// The compact date read strictly: the whole text, fields in range.
std::optional<DateTimeValue> parseCompactStrict(const QLocale& locale, const QString& text) {
    const CompactForm form = compactForm(locale);
    if (form == CompactForm::platform) {
        const QDate date = locale.toDate(text, QLocale::ShortFormat);
        if (!date.isValid()) return std::nullopt;
        return DateTimeValue::local(date.year(), date.month(), date.day());
    }
    // The year is taken as typed, with no century added: 3/5/24 means the year 24. Six digits at
    // most keep the conversion far from overflow.
    static const QRegularExpression slashes(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,6})")));
    static const QRegularExpression dots(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{1,6})")));
    const QRegularExpressionMatch match = (form == CompactForm::monthDayYear ? slashes : dots).match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int first = match.capturedView(1).toInt();
    const int second = match.capturedView(2).toInt();
    const qint64 year = match.capturedView(3).toLongLong();
    // strictDate wants year, month, day, so the day-first form swaps its fields: 3/5/2024 passes
    // month 3 and day 5, and 05.03.2024 passes the same.
    return form == CompactForm::monthDayYear ? strictDate(year, first, second) : strictDate(year, second, first);
}

QString timeOfDay(const DisplayDateContext& context, int hour, int minute) {
    const CompactForm form = compactForm(context.locale);
    // An explicit setting wins; without one, only the day-first form uses 24 hours. For platform
    // languages an explicit false acts like no setting, since QLocale's short time form then
    // decides.
    const bool twentyFour = context.alwaysUse24Hour.value_or(form == CompactForm::dayMonthYear);
    if (twentyFour) return twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
    if (form == CompactForm::platform) return context.locale.toString(QTime(hour, minute), QLocale::ShortFormat);
    // Hours 0 and 12 both show as 12, told apart by the suffix: 0:05 is 12:05 AM, 12:05 is 12:05
    // PM and 14:07 is 2:07 PM.
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(twelve) + QLatin1Char(':') + twoDigits(minute) +
           (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// Tests the shape only, not the ranges: 2024-13-45 passes and is left to the reader called next.
// The separators are optional, so 20240305 passes too, and a zone is accepted only after a time.
bool isIsoText(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[+-]?[0-9]{4,6}-?[0-9]{2}-?[0-9]{2}(?:[T ][0-9]{2}(?::?[0-9]{2}(?::?[0-9]{2}(?:[.,][0-9]+)?)?)?"
                       "(?: ?[zZ]| ?[+-][0-9]{2}(?::?[0-9]{2})?)?)?")));
    return pattern.match(text).hasMatch();
}

std::optional<DateTimeValue> atTimeOfDay(const DateTimeValue& date, const ParsedTimeOfDay& time) {
    const DateTimeValue::Fields fields = date.fields();
    return DateTimeValue::local(fields.year, fields.month, fields.day, time.hour, time.minute, time.second);
}

}  // namespace

// Leaves the 24-hour choice open, so the language's own time form applies unless the caller fills
// it in.
DisplayDateContext DisplayDateContext::current() { return DisplayDateContext{QLocale(), std::nullopt}; }

QString formatDateForDisplay(const DisplayDateContext& context, const DateTimeValue& value) {
    const DateTimeValue::Fields fields = value.fields();
    switch (compactForm(context.locale)) {
    case CompactForm::monthDayYear:
        return QString::number(fields.month) + QLatin1Char('/') + QString::number(fields.day) + QLatin1Char('/') +
               QString::number(fields.year);
    case CompactForm::dayMonthYear:
        return twoDigits(fields.day) + QLatin1Char('.') + twoDigits(fields.month) + QLatin1Char('.') +
               QString::number(fields.year);
    case CompactForm::platform: break;
    }
    return context.locale.toString(QDate(static_cast<int>(fields.year), fields.month, fields.day),
                                   QLocale::ShortFormat);
}

QString formatTimeOfDayForDisplay(const DisplayDateContext& context, int hour, int minute) {
    return timeOfDay(context, hour, minute);
}

QString formatDateTimeForDisplay(const DisplayDateContext& context, const DateTimeValue& value) {
    return formatDateForDisplay(context, value) + QLatin1Char(' ') + timeOfDay(context, value.hour(), value.minute());
}

QString offsetLabelCompact(std::optional<std::chrono::seconds> offset) {
    if (!offset) return QStringLiteral("UTC");
    const qint64 totalMinutes = offset->count() / 60;
    // The sign is taken from the total before it is split, so an offset under an hour keeps it:
    // -1800 seconds are -30 minutes and show as UTC-0:30. Seconds beyond whole minutes are
    // dropped.
    const qint64 magnitude = std::llabs(totalMinutes);
    const QString sign = totalMinutes < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const qint64 hours = magnitude / 60;
    const int minutes = static_cast<int>(magnitude % 60);
    QString label = QStringLiteral("UTC") + sign + QString::number(hours);
    if (minutes != 0) label += QLatin1Char(':') + twoDigits(minutes);
    return label;
}

QString formatDateTimeTzForDisplay(const DisplayDateContext& context, const QVariant& value) {
    const std::optional<TemporalValue> temporal = temporalFromValue(value, TemporalKind::datetimeTz);
    if (!temporal) return value.isNull() ? QString() : value.toString();
    return formatDateTimeForDisplay(context, temporal->local) + QStringLiteral(" (") +
           offsetLabelCompact(temporal->offset) + QLatin1Char(')');
}

std::optional<DateTimeValue> parseDateFromDisplay(const DisplayDateContext& context, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // The language's form has the first say, which makes 3/5/2024 March 5 in English. 31/12/2024
    // fails there, as 31 is no month, and goes on to the flexible reader.
    if (auto strict = parseCompactStrict(context.locale, trimmed)) return strict;
    return parseDateFlexible(trimmed);
}

std::optional<DateTimeValue> parseDateTimeFromDisplay(const DisplayDateContext& context, const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // ISO text is settled before any display form is tried and never falls back to one.
    if (isIsoText(trimmed)) return parseDateFlexible(trimmed);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    trimmed.replace(blanks, QStringLiteral(" "));
    if (const auto date = parseDateFromDisplay(context, trimmed)) {
        return DateTimeValue::local(date->year(), date->month(), date->day());
    }
    // The split falls on the first blank, so the one before AM or PM stays with the time:
    // "3/5/2024 2:07 PM" gives "3/5/2024" and "2:07 PM".
    const auto parts = splitDateTimeParts(trimmed);
    if (!parts) return parseDateFlexible(trimmed);
    const auto date = parseDateFromDisplay(context, parts->first);
    if (!date) return parseDateFlexible(trimmed);
    if (const auto time = parseTimeOfDayFlexible(parts->second)) return atTimeOfDay(*date, *time);
    return DateTimeValue::local(date->year(), date->month(), date->day());
}

std::optional<QString> parseDateTimeTzFromDisplay(const DisplayDateContext& context, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Only storage forms go to the storage reader: it reads 3/5/2024 day
    // first, which is not what an English display date means.
    if (isIsoText(trimmed)) return normalizeDateTimeTzStorage(trimmed);

    // The label must end the text, and each parenthesis is optional. The sign is required, so a
    // bare "UTC" does not match. The colon may be missing: UTC+530 is read as 5 hours 30 minutes.
    static const QRegularExpression label(QStringLiteral("\\(?\\s*UTC\\s*([+-])\\s*(\\d{1,2})(?::?(\\d{2}))?\\s*\\)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = label.match(trimmed);
    if (!match.hasMatch()) {
        // No label: the wall time at the local offset of that moment.
        const auto local = parseDateTimeFromDisplay(context, trimmed);
        if (!local) return std::nullopt;
        return normalizeDateTimeTzStorage(QVariant::fromValue(*local));
    }
    // Whatever precedes the label is the wall time. A label on its own leaves empty text here and
    // so gives none.
    const auto wallClock = parseDateTimeFromDisplay(context, trimmed.left(match.capturedStart()).trimmed());
    const int hours = match.capturedView(2).toInt();
    const int minutes = match.capturedView(3).isEmpty() ? 0 : match.capturedView(3).toInt();
    if (!wallClock || hours > 23 || minutes >= 60) return std::nullopt;
    const int sign = match.capturedView(1) == QLatin1String("-") ? -1 : 1;
    // The sign covers hours and minutes together: UTC-5:30 is -(5 * 60 + 30) = -330 minutes.
    // Signing the hours alone would give -270.
    return formatStorageDateTimeTz(*wallClock, std::chrono::minutes(sign * (hours * 60 + minutes)));
}

std::optional<DateTimeValue> dateFromValue(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return std::nullopt;
    if (value.metaType() == QMetaType::fromType<DateTimeValue>()) return value.value<DateTimeValue>();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: return DateTimeValue::fromQDateTime(value.toDateTime());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double millis = value.toDouble();
        // The check must precede the cast: converting a non-finite or oversized double to qint64
        // is undefined. The factor 1000 compares in microseconds, the unit of the limit.
        if (!std::isfinite(millis) || std::fabs(millis) * 1000.0 > double(DateTimeValue::maxMicrosecondsFromEpoch)) {
            return std::nullopt;
        }
        // Fractions of a millisecond are cut toward zero: 1500.9 becomes 1500 ms, or 1500000
        // microseconds.
        return DateTimeValue::fromMicrosecondsSinceEpoch(static_cast<qint64>(std::trunc(millis)) * 1000, false);
    }
    default: return parseDateFlexible(value.toString());
    }
}

std::optional<ParsedTimeOfDay> parseTimeOfDayFlexible(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?\\s*([aApP][mM])?")));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    int hour = match.capturedView(1).toInt();
    const int minute = match.capturedView(2).toInt();
    const int second = match.capturedView(3).isEmpty() ? 0 : match.capturedView(3).toInt();
    const QString marker = match.captured(4).toLower();
    // A marker demands a 12-hour clock value, so "14:07 pm" and "0:15 am" are refused. Then 2 pm
    // becomes 14, 12 pm stays 12 and 12 am becomes 0.
    if (!marker.isEmpty()) {
        if (hour < 1 || hour > 12) return std::nullopt;
        if (marker == QLatin1String("pm") && hour != 12) hour += 12;
        if (marker == QLatin1String("am") && hour == 12) hour = 0;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return ParsedTimeOfDay{hour, minute, second};
}

std::optional<std::pair<QString, QString>> splitDateTimeParts(const QString& text) {
    // Also turns down -1, indexOf's answer for a missing character. With the last position
    // excluded, there is text on both sides of the split.
    const auto qualifies = [&](qsizetype position) { return position > 0 && position < text.size() - 1; };
    qsizetype position = text.indexOf(QLatin1Char('T'));
    // The blank is tried when "T" is absent and also when the first "T" stands at an edge; later
    // ones are not looked at.
    if (!qualifies(position)) position = text.indexOf(QLatin1Char(' '));
    if (!qualifies(position)) return std::nullopt;
    return std::make_pair(text.left(position).trimmed(), text.mid(position + 1).trimmed());
}
