/*
 * Walks a JSON value recursively and appends its text to a single string, so nested values are not
 * built up separately. The public functions are thin entries to two workers: _write picks the form
 * by the value's type, and _writeString quotes both string values and member names. Members are
 * neither sorted nor dropped, so two objects with the same members in another order give different
 * texts. When a value cannot be written, the throw leaves what was already appended in the string.
 */
#include "application/templates/canonical_json.h"

#include "core/errors/app_exception.h"
#include "core/utils/real_text.h"

#include <charconv>
#include <cmath>

std::string CanonicalJson::encode(const nlohmann::ordered_json& value) {
    std::string out;
    _write(value, out);
    return out;
}

void CanonicalJson::append(const nlohmann::ordered_json& value, std::string& out) { _write(value, out); }

void CanonicalJson::appendString(std::string_view text, std::string& out) { _writeString(text, out); }

QString CanonicalJson::encodeText(const nlohmann::ordered_json& value) {
    const std::string text = encode(value);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A string on its own comes back without quotes or escapes; one inside an array or object goes
// through encodeText and keeps both.
QString CanonicalJson::textForm(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_null()) return QStringLiteral("null");
    return encodeText(value);
}

void CanonicalJson::_write(const nlohmann::ordered_json& value, std::string& out) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        out += "null";
        return;
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Type::number_integer: {
        // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars
        // cannot run out of room.
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr);
        return;
    }
    case Type::number_unsigned: {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr);
        return;
    }
    case Type::number_float: {
        const double real = value.get<double>();
        // Checked before anything of the number is appended, since JSON has no form for NaN or
        // infinity.
        if (!std::isfinite(real)) {
            throw ArgumentError(QStringLiteral("Converting object to an encodable object failed: %1")
                                    .arg(shortestRealText(real)));
        }
        char text[kRealTextCapacity];
        out.append(text, writeRealText(real, text));
        return;
    }
    case Type::string:
        _writeString(value.get_ref<const std::string&>(), out);
        return;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            _write(element, out);
        }
        out += ']';
        return;
    }
    case Type::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            _writeString(it.key(), out);
            out += ':';
            _write(it.value(), out);
        }
        out += '}';
        return;
    }
    case Type::binary:
        throw ArgumentError(QStringLiteral("Converting object to an encodable object failed: binary"));
    }
}

void CanonicalJson::_writeString(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a non-ASCII byte would be negative and pass for a
        // control character below.
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
            continue;
        }
        // A surrogate encoded on its own (ED A0..BF xx) is not a character:
        // it is written as its escape.
        if (byte == 0xED && i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0) {
            const unsigned unit = 0xD000u | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                  (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
            // These two and the loop's own step pass all three bytes.
            i += 2;
            continue;
        }
        out += static_cast<char>(byte);
    }
    out += '"';
}
