#include "core/utils/fnv64.h"

QString Fnv64::hexOf(std::uint64_t value) {
    const bool negative = (value >> 63) != 0;
    // The magnitude of the signed reading; for -2^63 the unsigned value
    // itself is the magnitude.
    const std::uint64_t magnitude = negative ? ~value + 1 : value;
    QString text = QString::number(magnitude, 16);
    if (negative) text.prepend(QLatin1Char('-'));
    return text.rightJustified(16, QLatin1Char('0'));
}
