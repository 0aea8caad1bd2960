/*
 * Converts UTF-16 arguments to UTF-8 by joining surrogate pairs into code points and writing each
 * as one to four bytes.
 */
#include "command_line.h"

namespace {

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        // U+00E9 gives 0xC3 0xA9: the top bits go into the lead byte, the low six into the next.
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string wideToUtf8(const char16_t* utf16) {
    std::string out;
    if (!utf16) return out;
    for (const char16_t* p = utf16; *p; ++p) {
        if (isHighSurrogate(*p)) {
            // Reading p[1] stays in bounds: at the end of the text it is the terminating NUL,
            // which is no low surrogate.
            if (!isLowSurrogate(p[1])) return {};
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((char32_t(*p) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00));
            ++p;
        } else if (isLowSurrogate(*p)) {
            return {};
        } else {
            appendUtf8(out, *p);
        }
    }
    return out;
}

std::vector<std::string> argumentsFromSplit(int count, const char16_t* const* arguments) {
    std::vector<std::string> out;
    if (!arguments) return out;
    for (int i = 1; i < count; ++i) out.push_back(wideToUtf8(arguments[i]));
    return out;
}
