#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string_view>

// The FNV-1a 64-bit hash over UTF-16 code units: for each unit u, hash =
// (hash XOR u) * 0x100000001b3, modulo 2^64, from the offset basis
// 0xcbf29ce484222325. Over ASCII text it equals FNV-1a over the bytes.
// Fed piece by piece, so a whole database can be hashed row by row.
class Fnv64 {
public:
    static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t kPrime = 0x100000001b3ULL;

    void addString(QStringView text) {
        const char16_t* units = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i) m_hash = (m_hash ^ units[i]) * kPrime;
    }
    // ASCII text given as bytes (numbers and separators written by the
    // caller): the same as addString of its characters.
    void addAscii(const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) m_hash = (m_hash ^ static_cast<unsigned char>(text[i])) * kPrime;
    }

    // UTF-8 text: the same as addString of QString::fromUtf8(text), without
    // the conversion when the text is ASCII.
    void addUtf8(std::string_view text) {
        for (const char byte : text) {
            if (static_cast<unsigned char>(byte) >= 0x80) {
                addString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
                return;
            }
        }
        addAscii(text.data(), text.size());
    }

    std::uint64_t value() const { return m_hash; }
    // The 64 bits read as a signed number in lower-case base 16, "-" and the
    // magnitude when negative, padded on the left with "0" to 16 characters
    // (the padding goes before the sign): -340d631b7bdddcdb, 0b1e939c4a1faa3a.
    QString hex() const { return hexOf(m_hash); }
    // The text form of any 64-bit value, as hex() writes it.
    static QString hexOf(std::uint64_t value);
    // The same text, ASCII, written into `out` (room for kHexCapacity
    // characters); returns its length.
    static constexpr std::size_t kHexCapacity = 17;
    static std::size_t writeHex(std::uint64_t value, char* out);

private:
    std::uint64_t m_hash = kOffsetBasis;
};
