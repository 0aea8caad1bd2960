// Sample sources for check_json_way_in_selftest.sh: each line marked
// "bypass" reads JSON around BoundedJson and must be reported; no other line
// may be.
#include "core/utils/bounded_json.h"

#include <QJsonDocument>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using Row = Json;
typedef nlohmann::json Plain;

struct Holder {
    using Json = Row;
};

void reads(const std::string& text, std::istream& in) {
    auto a = nlohmann::json::parse(text);  // bypass
    auto b = nlohmann::ordered_json::parse(text, nullptr, false);  // bypass
    auto c = Json::parse(text);  // bypass
    bool d = Json ::accept(text);  // bypass
    auto e = Row::parse(text);  // bypass
    auto f = Plain::from_cbor(text);  // bypass
    auto g = Holder::Json::parse(text);  // bypass
    auto h = nlohmann::basic_json<>::from_msgpack(text);  // bypass
    auto i = decltype(a)::parse(text);  // bypass
    Json::sax_parse(text.begin(), text.end(), &handler);  // bypass
    auto j = R"({"a":1})"_json;  // bypass
    auto k = QJsonDocument::fromJson(QByteArray());  // bypass
    nlohmann::detail::parser<Json, nlohmann::detail::iterator_input_adapter<const char*>> p;  // bypass

    auto l = BoundedJson::parse(std::string_view(text));
    auto m = BoundedJson::parseText(QString());
    auto n = MetaJson::parse(QString());
    auto o = FieldCode::parse(QString(), settings, nodes);
    auto q = CsvReader::parse(text, ',');
    dialog->accept();
    event->accept();
    auto r = GridTotal::parse(value);
}
