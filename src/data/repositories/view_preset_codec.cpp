/*
 * Turns a view preset into the JSON texts of its settings columns and builds a preset back from a
 * database row. Encoding writes each part to its own column, except that the row sort and the
 * group sorts share one. Decoding runs each column through its own function, and the shared sort
 * column through two, each picking out its half. Inside a column, unusable filter, width or group
 * sort entries are dropped one by one while their neighbours stay.
 */
#include "data/repositories/view_preset_codec.h"

#include <cmath>

namespace {

using Json = MetaJson::Json;

std::optional<Json> parsed(const SqlValue& value) {
    if (!value.isText()) return std::nullopt;
    return MetaJson::parse(*value.asText());
}

// Tries each operator from 0 up to IsNotNull and compares its stored name exactly, case included.
// This relies on the values being contiguous and IsNotNull being the last: an operator added after
// it would not be found, and filters using it would be dropped on reading.
std::optional<FilterOp> exactOp(const QString& name) {
    for (int i = 0; i <= static_cast<int>(FilterOp::IsNotNull); ++i) {
        const auto op = static_cast<FilterOp>(i);
        if (storedName(op) == name) return op;
    }
    return std::nullopt;
}

Json sortObject(const SortSpec& sort) { return Json{{"field", MetaJson::toUtf8(sort.field)}, {"asc", sort.asc}}; }

// Accepts looser forms than a boolean: 0 and the texts "0" and "FALSE" give false, while other
// numbers and texts, even an empty one, give true. Null, arrays and objects give no value, so the
// caller leaves that field out.
std::optional<bool> groupSortValue(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = MetaJson::fromUtf8(value.get<std::string>()).toLower();
        return !(text == QLatin1String("false") || text == QLatin1String("0"));
    }
    return std::nullopt;
}

}  // namespace

ViewPresetCodec::Encoded ViewPresetCodec::encode(const ViewPreset& preset) {
    Encoded out;
    out.columnsJson = MetaJson::encodeList(preset.columns());
    Json widths = Json::object();
    for (auto it = preset.widths().cbegin(); it != preset.widths().cend(); ++it)
        widths[MetaJson::toUtf8(it.key())] = it.value();
    out.widthsJson = MetaJson::encode(widths);
    Json filters = Json::array();
    for (const PresetFilter& f : preset.filters()) {
        filters.push_back(
            Json{{"field", MetaJson::toUtf8(f.field)}, {"op", MetaJson::toUtf8(storedName(f.op))}, {"value", f.value}});
    }
    out.filtersJson = MetaJson::encode(filters);
    out.groupByJson = MetaJson::encodeList(preset.groupBy());
    out.totalsJson = MetaJson::encodeList(preset.totals());
    // The sort column has two shapes. With group sorts it is {"row": {...}, "groups": {...}},
    // where "row" is left out if there is no row sort; with a row sort alone it is the bare
    // {"field": ..., "asc": ...}. decodeSort() and decodeGroupSorts() must keep understanding
    // both.
    if (!preset.groupSorts().isEmpty()) {
        Json sort = Json::object();
        if (preset.sort()) sort["row"] = sortObject(*preset.sort());
        Json groups = Json::object();
        for (auto it = preset.groupSorts().cbegin(); it != preset.groupSorts().cend(); ++it)
            groups[MetaJson::toUtf8(it.key())] = it.value();
        sort["groups"] = groups;
        out.sortJson = MetaJson::encode(sort);
    } else if (preset.sort()) {
        out.sortJson = MetaJson::encode(sortObject(*preset.sort()));
    }
    out.collapsedJson = MetaJson::encodeList(preset.collapsedGroups());
    return out;
}

SqlArgs ViewPresetCodec::settingsArgs(const ViewPreset& preset) {
    const Encoded e = encode(preset);
    return {e.columnsJson, e.widthsJson,         e.filtersJson,  e.groupByJson,
            e.totalsJson,  SqlValue(e.sortJson), e.collapsedJson};
}

QStringList ViewPresetCodec::decodeTextList(const SqlValue& value) {
    const auto json = parsed(value);
    if (!json) return {};
    return MetaJson::textList(*json).value_or(QStringList());
}

QMap<QString, double> ViewPresetCodec::decodeWidths(const SqlValue& value) {
    QMap<QString, double> widths;
    const auto json = parsed(value);
    if (!json || !json->is_object()) return widths;
    for (const auto& [key, width] : json->items()) {
        if (width.is_number()) widths.insert(MetaJson::fromUtf8(key), width.get<double>());
    }
    return widths;
}

QList<PresetFilter> ViewPresetCodec::decodeFilters(const SqlValue& value) {
    QList<PresetFilter> filters;
    const auto json = parsed(value);
    if (!json || !json->is_array()) return filters;
    for (const Json& entry : *json) {
        if (!entry.is_object()) continue;
        const auto field = entry.find("field");
        const auto op = entry.find("op");
        // A filter needs both a field and an operator to mean anything, so an entry lacking either
        // is passed over. A missing value is kept as JSON null below.
        if (field == entry.end() || field->is_null() || op == entry.end() || op->is_null()) continue;
        const auto filterOp = exactOp(MetaJson::textForm(*op));
        if (!filterOp) continue;
        const auto v = entry.find("value");
        filters.append(PresetFilter{MetaJson::textForm(*field), *filterOp, v == entry.end() ? Json() : *v});
    }
    return filters;
}

std::optional<SortSpec> ViewPresetCodec::decodeSort(const SqlValue& value) {
    const auto json = parsed(value);
    if (!json || !json->is_object()) return std::nullopt;
    const Json* sort = nullptr;
    const auto row = json->find("row");
    // A non-null "row" wins over a "field" beside it, even when it turns out not to be an object,
    // which then gives no sort. An object holding only "groups" matches neither branch and also
    // means no row sort.
    if (row != json->end() && !row->is_null()) {
        sort = &*row;
    } else if (json->contains("field")) {
        sort = &*json;
    }
    if (!sort || !sort->is_object()) return std::nullopt;
    const auto field = sort->find("field");
    if (field == sort->end() || !field->is_string()) return std::nullopt;
    const auto asc = sort->find("asc");
    // Ascending unless "asc" is the boolean false. A numeric 0 still sorts ascending here, unlike
    // in groupSortValue().
    return SortSpec{MetaJson::fromUtf8(field->get<std::string>()),
                    asc == sort->end() || !asc->is_boolean() || asc->get<bool>()};
}

QMap<QString, bool> ViewPresetCodec::decodeGroupSorts(const SqlValue& value) {
    QMap<QString, bool> sorts;
    const auto json = parsed(value);
    if (!json || !json->is_object()) return sorts;
    const auto groups = json->find("groups");
    if (groups == json->end() || !groups->is_object()) return sorts;
    for (const auto& [key, asc] : groups->items()) {
        if (const auto v = groupSortValue(asc)) sorts.insert(MetaJson::fromUtf8(key), *v);
    }
    return sorts;
}

ViewPreset ViewPresetCodec::decode(const SqlRow& row) {
    const SqlValue& id = row.value(QStringLiteral("id"));
    // A real id is cut toward zero, so 7.9 becomes 7. An id of another type gives -1, the same as
    // a default-constructed preset has.
    const qint64 idNumber = id.isInteger() ? *id.asInteger()
                            : id.isReal()  ? static_cast<qint64>(std::trunc(*id.asReal()))
                                           : -1;
    const SqlValue& entityKey = row.value(QStringLiteral("entity_key"));
    const SqlValue& name = row.value(QStringLiteral("name"));
    const SqlValue& isTemplate = row.value(QStringLiteral("is_template"));
    const SqlValue& sort = row.value(QStringLiteral("sort_json"));
    // A NULL name falls back to "Preset". The template flag at the end holds only for a numeric 1
    // or 1.0; the text "1" or the number 2 reads as false.
    return ViewPreset(idNumber, entityKey.isNull() ? QString() : entityKey.toText(),
                      name.isNull() ? QStringLiteral("Preset") : name.toText(),
                      decodeTextList(row.value(QStringLiteral("columns_json"))),
                      decodeWidths(row.value(QStringLiteral("widths_json"))),
                      decodeFilters(row.value(QStringLiteral("filters_json"))),
                      decodeTextList(row.value(QStringLiteral("group_by_json"))),
                      decodeTextList(row.value(QStringLiteral("totals_json"))), decodeSort(sort),
                      decodeGroupSorts(sort), decodeTextList(row.value(QStringLiteral("collapsed_json"))),
                      (isTemplate.isInteger() || isTemplate.isReal()) && isTemplate.toReal() == 1.0);
}
