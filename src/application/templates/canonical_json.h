#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The one JSON text that template fingerprints hash and template rows are
// ordered by. No white space; members in the order the object holds them;
// texts escape only the double quote, the backslash, control characters
// (\b \t \n \f \r by name, the rest as \u00xx) and unpaired surrogates, and
// keep every other character, the solidus and non-ASCII included; integers
// in decimal; reals in the app's shortest real text ("120.0", "1e+21",
// "-0.0"). A real that is not finite cannot be written: encoding it throws
// ArgumentError.
class CanonicalJson {
public:
    CanonicalJson() = delete;

    // The UTF-8 text.
    static std::string encode(const nlohmann::ordered_json& value);
    static QString encodeText(const nlohmann::ordered_json& value);

    // The value as text, the way a scalar reads in a sentence: a string as
    // itself, a number as its JSON text, true, false and "null"; an object
    // or array as its canonical text.
    static QString textForm(const nlohmann::ordered_json& value);

    // Appends the encoding of `value`, respectively of the JSON string
    // holding the UTF-8 `text`, to `out`.
    static void append(const nlohmann::ordered_json& value, std::string& out);
    static void appendString(std::string_view text, std::string& out);

private:
    static void _write(const nlohmann::ordered_json& value, std::string& out);
    static void _writeString(std::string_view text, std::string& out);
};
