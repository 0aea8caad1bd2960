/*
 * Converts between JSON text and nlohmann values, with Qt strings crossing as UTF-8. Both ways of
 * parsing end in parseMetaJsonUtf8, and the list and member readers share textForm, so every value
 * they return follows the same text rule.
 */
#include "domain/meta/meta_json.h"

#include "core/utils/bounded_json.h"
#include "domain/meta/meta_json_utf8.h"

#include <string_view>

std::optional<MetaJson::Json> MetaJson::parse(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    return parseMetaJsonUtf8(text.toUtf8());
}

std::optional<MetaJson::Json> parseMetaJsonUtf8(QByteArrayView utf8) {
    // Blank text is none. Text holding only other white space (outside
    // ASCII) fails to parse below, so it is none as well.
    const std::string_view text(utf8.data(), static_cast<size_t>(utf8.size()));
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return std::nullopt;
    MetaJson::Json value = BoundedJson::parse(text, MetaJson::kMaxDepth);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

QString MetaJson::encode(const Json& value) {
    // The -1 keeps the output on one line; the replace handler is needed because the default one
    // throws on invalid UTF-8.
    return fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The quotes are dropped, so the string "5" and the number 5 give the same text and the type can't
// be recovered from it.
QString MetaJson::textForm(const Json& value) {
    if (value.is_string()) return fromUtf8(value.get_ref<const std::string&>());
    return encode(value);
}

std::optional<QString> MetaJson::memberText(const Json& object, const char* key) {
    // On a value that is not an object, find returns end, so it reads as none too.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return textForm(*it);
}

std::optional<QStringList> MetaJson::textList(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    QStringList out;
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const Json& element : value) out.append(textForm(element));
    return out;
}

MetaJson::Json MetaJson::fromList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(toUtf8(s));
    return out;
}

QString MetaJson::encodeList(const QStringList& list) { return encode(fromList(list)); }
