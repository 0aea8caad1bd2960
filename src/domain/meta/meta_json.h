#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

// The JSON texts kept in metadata columns. Every reader here is lenient: a
// blank, malformed or wrongly shaped text reads as none, never as an error.
// Writers produce compact text with members in insertion order.
class MetaJson {
public:
    using Json = nlohmann::ordered_json;

    // Nesting deeper than this reads as malformed, so that copying, comparing
    // and printing a decoded value can never exhaust the stack.
    static constexpr int kMaxDepth = 64;

    // The decoded JSON of a text; none when the text is blank after trimming,
    // not valid JSON, or nested deeper than kMaxDepth.
    static std::optional<Json> parse(const QString& text);
    // Compact JSON text (invalid UTF-8 in strings replaced, never thrown).
    static QString encode(const Json& value);

    // The text form of a JSON value: a string as it is, any other value as
    // its JSON text (a number its digits, null "null", true "true").
    static QString textForm(const Json& value);
    // The elements of an array by their text forms; none when not an array.
    static std::optional<QStringList> textList(const Json& value);
    // The text form of an object's member; none when absent or null.
    static std::optional<QString> memberText(const Json& object, const char* key);
    // A text as a JSON string; none as null.
    static Json textOrNull(const std::optional<QString>& text) { return text ? Json(toUtf8(*text)) : Json(nullptr); }
    // A JSON array of strings.
    static Json fromList(const QStringList& list);
    // The compact JSON text of a list of texts ("[\"a\",\"b\"]").
    static QString encodeList(const QStringList& list);

    static std::string toUtf8(const QString& text) { return text.toStdString(); }
    static QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }
};
