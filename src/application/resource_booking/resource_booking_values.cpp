/*
 * Turns the raw column values of a booking into the numbers, moments and intervals that bookings
 * are compared by. The readers answer none for what they cannot read, except unitsOf, which falls
 * back to 1. Intervals carry their ends both as date-times and as microseconds since the epoch, so
 * that comparisons need not convert again. Numbers pass through one parser, but durations are cut
 * down to whole minutes while quantities are rounded up.
 */
#include "application/resource_booking/resource_booking_values.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"

#include <QRegularExpression>

#include <cmath>

namespace {

constexpr qint64 kMicrosPerBookingMinute = 60'000'000;

// A decimal with a point and an optional exponent, or 0x and hex digits.
std::optional<double> numberFromText(const QString& text) {
    // Both patterns span the whole text, so "5.", ".5" and "1e3" are numbers and "3 rooms" is
    // none.
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\z)"));
    static const QRegularExpression hex(QStringLiteral(R"(\A([+-]?)0[xX]([0-9a-fA-F]+)\z)"));
    if (decimal.match(text).hasMatch()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // An exponent can match the pattern and still exceed a double, as "1e999" does; that reads
        // as none.
        if (!ok || !std::isfinite(value)) return std::nullopt;
        return value;
    }
    const QRegularExpressionMatch m = hex.match(text);
    if (!m.hasMatch()) return std::nullopt;
    double value = 0;
    // Summing in a double avoids integer overflow on long digit strings: 0x1F gives 1 * 16 + 15 =
    // 31, and a value that grows to infinity is refused below.
    for (const QChar c : m.captured(2)) value = value * 16 + QString(c).toInt(nullptr, 16);
    if (!std::isfinite(value)) return std::nullopt;
    return m.captured(1) == QLatin1String("-") ? -value : value;
}

std::optional<double> numberOf(const SqlValue& value, bool commaAsPoint) {
    if (value.isNull()) return std::nullopt;
    if (const auto integer = value.asInteger()) return static_cast<double>(*integer);
    if (const auto real = value.asReal()) {
        if (!std::isfinite(*real)) return std::nullopt;
        return *real;
    }
    QString text = value.toText().trimmed();
    if (text.isEmpty()) return std::nullopt;
    // "1,5" becomes 1.5. A comma is never a thousands separator here: "1,234" reads as 1.234, and
    // "1,234.5" ends up with two points and fails.
    if (commaAsPoint) text.replace(QLatin1Char(','), QLatin1Char('.'));
    return numberFromText(text);
}

std::optional<qint64> wholeNumber(double value) {
    // The limit lies just under the largest qint64, about 9.22e18, because casting a double
    // outside that range is undefined.
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(value);
}

}  // namespace

std::optional<DateTimeValue> ResourceBookingValues::dateFromValue(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    if (value.isInteger() || value.isReal()) {
        // Plain numbers are milliseconds since the epoch and give a local time. A fraction of a
        // millisecond is cut off, so 1500.7 becomes 1,500,000 microseconds, and the range is
        // tested before the cast.
        const double millis = value.isInteger() ? static_cast<double>(*value.asInteger()) : *value.asReal();
        if (!std::isfinite(millis)) return std::nullopt;
        const double micros = std::trunc(millis) * 1000.0;
        if (std::abs(micros) > static_cast<double>(DateTimeValue::maxMicrosecondsFromEpoch)) return std::nullopt;
        return DateTimeValue::fromMicrosecondsSinceEpoch(static_cast<qint64>(micros), false);
    }
    const QString text = value.toText().trimmed();
    if (text.isEmpty()) return std::nullopt;
    const std::optional<TemporalValue> temporal = temporalFromValue(QVariant(text));
    // Text with an offset or a time zone names an exact instant, which is taken as it is; other
    // text is left to the flexible parser.
    if (temporal && (temporal->offset || temporal->kind == TemporalKind::datetimeTz)) return temporal->instant;
    return parseDateFlexible(text);
}

std::optional<qint64> ResourceBookingValues::durationFromValue(const SqlValue& value) {
    // A decimal comma is not accepted in a duration. "90.9" gives 90 and "0.5" gives 0, so callers
    // must handle results below one minute.
    const std::optional<double> number = numberOf(value, false);
    if (!number) return std::nullopt;
    return wholeNumber(std::trunc(*number));
}

std::optional<qint64> ResourceBookingValues::positiveInt(const SqlValue& value) {
    const std::optional<double> number = numberOf(value, true);
    if (!number) return std::nullopt;
    // Rounding up means 2.1 takes 3 and 0.2 takes 1. Zero and negative input still come back as
    // zero or less, so callers test the sign.
    return wholeNumber(std::ceil(*number));
}

bool ResourceBookingValues::isMissing(const SqlValue& value) {
    if (value.isNull()) return true;
    const QString* text = value.textIf();
    // Only blank text is missing besides null; the number 0 is a value.
    return text && text->trimmed().isEmpty();
}

qint64 ResourceBookingValues::unitsOf(const SqlValue& quantity) {
    const std::optional<qint64> units = positiveInt(quantity);
    return units && *units > 0 ? *units : 1;
}

std::optional<ResourceBookingValues::Interval> ResourceBookingValues::intervalFrom(const DateTimeValue& start,
                                                                                   const DateTimeValue& end) {
    // The overload taking moments spares a caller that already knows them the conversion; they
    // must belong to the date-times passed with them, as nothing compares the two.
    return intervalFrom(start, start.microsecondsSinceEpoch(), end, end.microsecondsSinceEpoch());
}

std::optional<ResourceBookingValues::Interval> ResourceBookingValues::intervalFrom(const DateTimeValue& start,
                                                                                   qint64 startAt,
                                                                                   const DateTimeValue& end,
                                                                                   qint64 endAt) {
    // An end equal to the start is refused too, so an interval built here is never empty.
    if (endAt <= startAt) return std::nullopt;
    return Interval{start, end, startAt, endAt};
}

std::optional<ResourceBookingValues::Interval> ResourceBookingValues::intervalFor(const DateTimeValue& start,
                                                                                  qint64 minutes) {
    return intervalFor(start, start.microsecondsSinceEpoch(), minutes);
}

std::optional<ResourceBookingValues::Interval> ResourceBookingValues::intervalFor(const DateTimeValue& start,
                                                                                  qint64 startAt, qint64 minutes) {
    // Beyond twice the whole range of times no end can be represented.
    if (minutes > 2 * (DateTimeValue::maxMicrosecondsFromEpoch / kMicrosPerBookingMinute)) return std::nullopt;
    // 90 minutes add 5,400,000,000 microseconds. As real time is added, a local start at 01:00
    // plus 120 minutes ends at 04:00 on a night when the clock skips from 02:00 to 03:00.
    const qint64 endAt = startAt + minutes * kMicrosPerBookingMinute;
    if (endAt > DateTimeValue::maxMicrosecondsFromEpoch) return std::nullopt;
    // Elapsed time: the end is the moment, shown in the start's own clock.
    const std::optional<DateTimeValue> end = DateTimeValue::fromMicrosecondsSinceEpoch(endAt, start.isUtc());
    if (!end) return std::nullopt;
    return Interval{start, *end, startAt, endAt};
}

QString ResourceBookingValues::momentText(const DateTimeValue& value) {
    // Milliseconds always, never the microseconds that follow them.
    QString text = formatIsoTimestamp(value);
    if (value.microsecond() != 0) {
        const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
        // Three digits after the point are kept and the next three removed, so ".123456" becomes
        // ".123" and a zone suffix behind it survives.
        if (point >= 0) text.remove(point + 4, 3);
    }
    return text;
}

bool ResourceBookingValues::valueLess(const SqlValue& a, const SqlValue& b) {
    // Types rank before values, so an integer and a real are not compared by size. Past this line
    // both have the same type, which the dereferences below depend on.
    if (a.type() != b.type()) return a.type() < b.type();
    switch (a.type()) {
    // Two nulls are equal, and a sort needs false for equal elements.
    case SqlValue::Type::Null: return false;
    case SqlValue::Type::Integer: return *a.asInteger() < *b.asInteger();
    case SqlValue::Type::Real: return *a.asReal() < *b.asReal();
    case SqlValue::Type::Text: return *a.textIf() < *b.textIf();
    case SqlValue::Type::Blob: return *a.asBlob() < *b.asBlob();
    }
    return false;
}
