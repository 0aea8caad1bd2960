/*
 * Reads date-time values, numbers and texts into a TemporalValue and writes that back as storage
 * or display text. The variant overload picks a path by the stored type; a text that ends like an
 * offset tries the strict zoned form first and the flexible parser after it. Only the strict form
 * fills in the offset; the other paths store one value as both wall clock and moment and leave the
 * offset empty, so the storage writer then asks the value itself for its offset.
 */
#include "core/utils/temporal_value.h"

#include "core/utils/date_helpers.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QRegularExpression& endsInOffsetPattern() {
    static const QRegularExpression pattern(QStringLiteral("(?:Z|[+-][0-9]{2}:?[0-9]{2})\\z"));
    return pattern;
}

bool endsInIsoOffset(const QString& text) { return endsInOffsetPattern().match(text).hasMatch(); }

bool looksLikeDateTime(const QString& text) {
    static const QRegularExpression digitBlankDigit(QStringLiteral("[0-9]\\s+[0-9]"));
    return text.contains(QLatin1Char('T')) || digitBlankDigit.match(text).hasMatch();
}

// A day-month-year date such as 05-03-2024 also ends in something shaped like
// an offset ("-2024"); only a text that carries a time can carry a zone.
TemporalKind guessedKind(const QString& text) {
    if (!looksLikeDateTime(text)) return TemporalKind::date;
    return endsInIsoOffset(text) ? TemporalKind::datetimeTz : TemporalKind::datetime;
}

// The strict zoned storage form, the only reading that keeps the offset.
std::optional<TemporalValue> fromOffsetForm(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?"
                       "(?:Z|([+-])([0-9]{2}):?([0-9]{2}))")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // A group that took no part in the match reads as 0, so missing seconds are 0 and "Z" gives a
    // zero offset with a plus sign.
    const auto number = [&match](int group) { return match.capturedView(group).toLongLong(); };
    const qint64 offsetHours = number(8);
    const qint64 offsetMinutes = number(9);
    // Two digits can reach 99, so the pattern alone does not keep the offset within 23:59.
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    const qint64 signedOffsetMinutes =
        (match.capturedView(7) == QLatin1String("-") ? -1 : 1) * (offsetHours * 60 + offsetMinutes);

    // The fields as written, whatever the zone of this computer; the offset from the text is
    // stored beside them, since this value's own offsetFromUtc would answer for the computer's
    // zone.
    const auto local = DateTimeValue::local(number(1), number(2), number(3), number(4), number(5), number(6));
    // The moment is wall clock minus offset, and the builder rolls the minutes over: 00:30+02:00
    // passes minute 30 - 120 = -90, which is 22:30 UTC on the previous day.
    const auto instant =
        DateTimeValue::utc(number(1), number(2), number(3), number(4), number(5) - signedOffsetMinutes, number(6));
    if (!local || !instant) return std::nullopt;
    return TemporalValue{TemporalKind::datetimeTz, *local, *instant, std::chrono::minutes(signedOffsetMinutes)};
}

std::optional<TemporalValue> fromText(const QString& rawText, std::optional<TemporalKind> kind) {
    const QString text = rawText.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // A text in the strict form comes back as datetimeTz even when another kind was asked for. One
    // that only looks zoned, such as 05-03-2024, fails there and goes on to the flexible parser.
    if (kind == TemporalKind::datetimeTz || endsInIsoOffset(text)) {
        if (auto zoned = fromOffsetForm(text)) return zoned;
    }
    const auto parsed = parseDateFlexible(text);
    if (!parsed) return std::nullopt;
    return TemporalValue{kind.value_or(guessedKind(text)), *parsed, *parsed, std::nullopt};
}

// A type not listed here, bool included, is read through its text instead.
bool isNumber(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

// Milliseconds since the epoch, the fraction dropped; none when the number
// is not finite or lies far outside any date.
std::optional<qint64> epochMillis(const QVariant& number) {
    // Also keeps the caller's multiplication by 1000 within qint64: the largest result is 8.64e18,
    // below about 9.22e18.
    constexpr qint64 limit = DateTimeValue::maxMicrosecondsFromEpoch / 1000;
    const int type = number.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double millis = std::trunc(number.toDouble());
        // Must come before the cast, because converting a double that qint64 cannot hold is
        // undefined behaviour.
        if (!std::isfinite(millis) || std::fabs(millis) > double(limit)) return std::nullopt;
        return static_cast<qint64>(millis);
    }
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        // Compared while still unsigned; a value above the qint64 maximum would turn negative if
        // narrowed first.
        const qulonglong millis = number.toULongLong();
        if (millis > qulonglong(limit)) return std::nullopt;
        return static_cast<qint64>(millis);
    }
    const qint64 millis = number.toLongLong();
    if (millis > limit || millis < -limit) return std::nullopt;
    return millis;
}

QString offsetText(std::chrono::seconds offset) {
    const qint64 seconds = offset.count();
    if (seconds == 0) return QStringLiteral("+00:00");
    // The sign is taken off first so that the divisions give unsigned parts: -5400 seconds gives 1
    // and 30, written "-01:30". Seconds beyond a whole minute are dropped.
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    return QLatin1Char(seconds < 0 ? '-' : '+') + QStringLiteral("%1").arg(magnitude / 3600, 2, 10, QLatin1Char('0')) +
           QLatin1Char(':') + QStringLiteral("%1").arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

std::optional<TemporalValue> temporalFromValue(const DateTimeValue& value, std::optional<TemporalKind> kind) {
    return TemporalValue{kind.value_or(TemporalKind::datetime), value, value, std::nullopt};
}

std::optional<TemporalValue> temporalFromValue(const QVariant& value, std::optional<TemporalKind> kind) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.metaType() == QMetaType::fromType<DateTimeValue>())
        return temporalFromValue(value.value<DateTimeValue>(), kind);
    if (value.metaType() == QMetaType::fromType<QDateTime>()) {
        // Anything but local time arrives here as a UTC value, so its offset is later found to be
        // zero.
        const auto dateTime = DateTimeValue::fromQDateTime(value.toDateTime());
        return dateTime ? temporalFromValue(*dateTime, kind) : std::nullopt;
    }
    if (isNumber(value)) {
        const auto millis = epochMillis(value);
        if (!millis) return std::nullopt;
        // A number names a moment, shown here on the computer's local clock.
        const auto dateTime = DateTimeValue::fromMicrosecondsSinceEpoch(*millis * 1000, false);
        return dateTime ? temporalFromValue(*dateTime, kind) : std::nullopt;
    }
    return fromText(value.toString(), kind);
}

std::optional<QString> normalizeDateTimeTzStorage(const QVariant& value) {
    const auto temporal = temporalFromValue(value, TemporalKind::datetimeTz);
    if (!temporal) return std::nullopt;
    // An offset written in the text wins; without one, the offset is that of the value's own
    // clock, which for a local value depends on the zone in effect at this call.
    const auto offset = temporal->offset ? *temporal->offset : temporal->local.offsetFromUtc();
    return formatStorageDateTimeTz(temporal->local, offset);
}

QString formatStorageDateTimeTz(const DateTimeValue& value, std::chrono::seconds offset) {
    // The offset is only appended, never applied: the caller passes fields that are already
    // wall-clock time at that offset.
    return formatStorageDateTime(value) + offsetText(offset);
}

QString offsetLabel(std::optional<std::chrono::seconds> offset) {
    // No offset gives an empty text, while a zero offset gives "UTC+00:00".
    return offset ? QStringLiteral("UTC") + offsetText(*offset) : QString();
}

QString formatTemporalForDisplay(const TemporalValue& temporal) {
    // A value with an offset shows its time even when its kind is date, since the offset would
    // mean little beside a bare day.
    if (!temporal.offset && temporal.kind == TemporalKind::date) return formatDisplayDate(temporal.local);
    QString text = formatStorageDateTime(temporal.local).replace(QLatin1Char('T'), QLatin1Char(' '));
    if (temporal.offset) text += QStringLiteral(" (") + offsetLabel(temporal.offset) + QLatin1Char(')');
    return text;
}
