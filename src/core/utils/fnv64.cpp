#include "core/utils/fnv64.h"

#include <cstring>

std::size_t Fnv64::writeHex(std::uint64_t value, char* out) {
    const bool negative = (value >> 63) != 0;
    // The magnitude of the signed reading; for -2^63 the unsigned value
    // itself is the magnitude.
    std::uint64_t magnitude = negative ? ~value + 1 : value;
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[magnitude & 0xf];
        magnitude >>= 4;
    } while (magnitude != 0);
    const std::size_t length = count + (negative ? 1 : 0);
    // Padded on the left to 16 characters, before the sign.
    const std::size_t padding = length < 16 ? 16 - length : 0;
    std::memset(out, '0', padding);
    std::size_t at = padding;
    if (negative) out[at++] = '-';
    while (count > 0) out[at++] = digits[--count];
    return at;
}

QString Fnv64::hexOf(std::uint64_t value) {
    char text[kHexCapacity];
    return QString::fromLatin1(text, static_cast<qsizetype>(writeHex(value, text)));
}
