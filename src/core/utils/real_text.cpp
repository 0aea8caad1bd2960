/*
 * Turns a double into text in two passes: std::to_chars gives the shortest round-trip digits and a
 * decimal exponent, then the digits are laid out again in positional or exponent notation. NaN,
 * infinities and zeros leave early: the first two have no exponent to find, and zero would fall
 * below the 1e-6 limit.
 */
#include "core/utils/real_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

std::size_t copy(const char* text, char* out) {
    const std::size_t size = std::strlen(text);
    std::memcpy(out, text, size);
    return size;
}

}  // namespace

std::size_t writeRealText(double value, char* out) {
    if (std::isnan(value)) return copy("NaN", out);
    if (std::isinf(value)) return copy(value < 0 ? "-Infinity" : "Infinity", out);
    if (value == 0) return copy(std::signbit(value) ? "-0.0" : "0.0", out);
    // The fewest significant digits that read back as the value, with
    // their decimal exponent: to_chars writes "-d.ddde+XX".
    char scientific[kRealTextCapacity];
    char* const written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    char* const e = static_cast<char*>(std::memchr(scientific, 'e', static_cast<std::size_t>(written - scientific)));
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a "+" is stepped over; "e-07" reads as -7.
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, written, exponent);
    char* o = out;
    const char* first = scientific;
    if (*first == '-') *o++ = *first++;
    char digits[kRealTextCapacity] = {};
    int count = 0;
    for (const char* p = first; p < e; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            for (int i = 1; i < count; ++i) *o++ = digits[i];
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        o = std::to_chars(o, out + kRealTextCapacity, exponent < 0 ? -exponent : exponent).ptr;
        return static_cast<std::size_t>(o - out);
    }
    if (exponent >= 0) {
        const int whole = exponent + 1;
        // exponent + 1 digits stand before the point, with zeros where the digits run out: 1500
        // has digits 15 and exponent 3, giving "1500", then ".0".
        for (int i = 0; i < whole; ++i) *o++ = i < count ? digits[i] : '0';
        *o++ = '.';
        if (count > whole) {
            for (int i = whole; i < count; ++i) *o++ = digits[i];
        } else {
            *o++ = '0';
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        // 0.0015 has digits 15 and exponent -3, so two zeros come between the point and the
        // digits.
        for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
        for (int i = 0; i < count; ++i) *o++ = digits[i];
    }
    return static_cast<std::size_t>(o - out);
}

QString shortestRealText(double value) {
    char buffer[kRealTextCapacity];
    const std::size_t size = writeRealText(value, buffer);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(size));
}
