#include "domain/meta/meta_json.h"

std::optional<MetaJson::Json> MetaJson::parse(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    const std::string utf8 = toUtf8(text);
    bool tooDeep = false;
    const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    Json value = Json::parse(utf8, limitDepth, /*allow_exceptions=*/false);
    if (tooDeep || value.is_discarded()) return std::nullopt;
    return value;
}

QString MetaJson::encode(const Json& value) {
    return fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString MetaJson::textForm(const Json& value) {
    if (value.is_string()) return fromUtf8(value.get_ref<const std::string&>());
    return encode(value);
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
