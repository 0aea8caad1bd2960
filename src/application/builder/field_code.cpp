/*
 * Carries the settings of one field between their stored form, the dialog's plain values and an
 * editable JSON text. EditFieldSettings::initial fills the settings, and from there either result
 * turns them into what is saved, or FieldCode writes them as JSON and parse reads the edited text
 * back into the same kind of result. The settings stay the baseline for parse: it compares the
 * name and type with them and takes many absent values from them. Blank optional texts mostly
 * become none on the way out, so a key written by buildCode has to be read with a matching rule in
 * parse.
 */
#include "application/builder/field_code.h"

#include "application/builder/field_name_policy.h"
#include "core/utils/bounded_json.h"

#include <cmath>

namespace builder {

namespace {

using Json = MetaJson::Json;

// Gives the trimmed text, not the original: "  x " becomes "x", and "   " becomes none.
std::optional<QString> blankToNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> blankToNone(const std::optional<QString>& text) {
    return text ? blankToNone(*text) : std::nullopt;
}

// Only a JSON true or false counts; 1, "true" and null all give the fallback.
bool flagOf(const Json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

EditFieldSettings EditFieldSettings::initial(const FieldRow& field, const std::optional<LookupRow>& lookup,
                                             const std::optional<QString>& computedFormula, const BaseFilterSeeds& base,
                                             const CrossFilterSeeds& cross, const QList<TriggerRule>& triggers) {
    EditFieldSettings s;
    s.name = field.name;
    s.label = field.label;
    s.type = field.type;
    s.nullable = field.isNullable;
    s.readonly = field.isReadonly;
    s.hidden = field.isHidden;
    s.width = field.width;
    s.displayFormat = field.displayFormat.value_or(QString());
    s.defaultValue = field.defaultValue.value_or(QString());
    s.defaultExpr = field.defaultExpr;
    s.rows = field.uiRows ? QString::number(*field.uiRows) : QString();
    // A multi-line field without a stored row count starts at 3, and an unchanged dialog then
    // saves 3.
    if (s.rows.isEmpty() && s.type == QLatin1String("text_multiline")) s.rows = QStringLiteral("3");
    s.computedFormula = computedFormula;
    s.hasLookup = lookup.has_value();
    // Without a lookup, the label keeps its default "id" and search stays off.
    if (lookup) {
        // The stored separator becomes a readable one: "name|city" is shown as "name, city".
        s.lookupLabel = QString(lookup->labelField).replace(QLatin1Char('|'), QStringLiteral(", "));
        s.enableSearch = lookup->enableSearch;
    }
    s.baseFilters = base.seeds;
    s.baseJoin = base.join;
    s.crossFilters = cross.seeds;
    s.crossJoin = cross.join;
    s.triggers = triggers;
    return s;
}

std::optional<qint64> EditFieldSettings::rowsNumber() const {
    bool ok = false;
    // Empty text, "3.5" and numbers beyond 64 bits all fail the conversion and give none, while "
    // 4 " gives 4.
    const qint64 n = rows.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

EditFieldResult EditFieldSettings::result(const QList<PathNode>& lookupNodes) const {
    EditFieldResult r;
    r.name = name;
    r.label = label.trimmed();
    r.type = type;
    r.nullable = nullable;
    r.readonly = readonly;
    r.hidden = hidden;
    r.width = width;
    r.displayFormat = blankToNone(displayFormat);
    r.uiRows = rowsNumber();
    r.computedFormula = computedFormula;
    r.lookupLabelFields = LookupBaseFilter::normalizeLookupLabelWithLabels(lookupLabel, lookupNodes);
    r.lookupEnableSearch = enableSearch;
    // The loop variable is a copy, so trimming a filter value leaves the settings untouched. A
    // filter without a value stays without one.
    for (FilterSeed seed : baseFilters) {
        if (seed.value) seed.value = seed.value->trimmed();
        r.baseFilters << seed;
    }
    r.baseJoin = baseJoin;
    r.crossFilters = crossFilters;
    r.crossJoin = crossJoin;
    r.triggers = triggers;
    // The expression must be settled first, because the next line drops the fixed default when
    // there is one. With value "5" and expression "1 + 1" only the expression is saved; with a
    // blank expression the "5" is kept.
    r.defaultExpr = blankToNone(defaultExpr);
    r.defaultValue = r.defaultExpr ? std::nullopt : blankToNone(defaultValue);
    return r;
}

Json FieldCode::buildCode(const EditFieldSettings& s) {
    Json code = Json::object();
    code["name"] = s.name.toStdString();
    code["label"] = s.label.trimmed().toStdString();
    code["type"] = s.type.toStdString();
    code["nullable"] = s.nullable;
    code["readonly"] = s.readonly;
    code["hidden"] = s.hidden;
    // An unset value is written as null rather than left out, so the user sees that the key
    // exists.
    code["width"] = s.width ? Json(*s.width) : Json(nullptr);
    code["display_format"] = MetaJson::textOrNull(blankToNone(s.displayFormat));
    const std::optional<qint64> rows = s.rowsNumber();
    code["ui_rows"] = rows ? Json(*rows) : Json(nullptr);
    const std::optional<QString> defaultExpr = blankToNone(s.defaultExpr);
    // Follows the same precedence as result: a default expression makes the fixed default null.
    code["default_value"] = MetaJson::textOrNull(defaultExpr ? std::nullopt : blankToNone(s.defaultValue));
    code["default_expr"] = MetaJson::textOrNull(defaultExpr);
    code["lookup_label_fields"] = MetaJson::textOrNull(blankToNone(s.lookupLabel));
    // Null marks a field without a lookup; parse does not take null as a flag and keeps the
    // setting.
    code["lookup_enable_search"] = s.hasLookup ? Json(s.enableSearch) : Json(nullptr);
    // The blank test only decides between text and null; a formula that is not blank is written
    // untrimmed.
    code["formula"] = MetaJson::textOrNull(blankToNone(s.computedFormula) ? s.computedFormula : std::nullopt);
    code["base_filter"] = LookupBaseFilter::codeJson(s.baseFilters, s.baseJoin);
    code["cross_filter"] = LookupBaseFilter::crossCodeJson(s.crossFilters, s.crossJoin);
    Json triggers = Json::array();
    for (const TriggerRule& rule : s.triggers) {
        Json entry = Json::object();
        entry["target"] = MetaJson::textOrNull(rule.targetField);
        entry["expr"] = MetaJson::textOrNull(rule.expr);
        triggers.push_back(std::move(entry));
    }
    code["triggers"] = std::move(triggers);
    return code;
}

QString FieldCode::codeText(const EditFieldSettings& settings) {
    // Letters outside ASCII stay readable, and invalid UTF-8 is replaced instead of making dump
    // throw.
    return QString::fromStdString(buildCode(settings).dump(2, ' ', false, Json::error_handler_t::replace));
}

// Returns either a result or an error, never both. The refusals come first, and after them each
// remaining value is read or replaced without failing.
FieldCodeParse FieldCode::parse(const QString& code, const EditFieldSettings& s, const QList<PathNode>& lookupNodes) {
    const Json json = BoundedJson::parseText(code);
    if (json.is_discarded()) return {std::nullopt, FieldCodeError::jsonFormat};
    if (!json.is_object()) return {std::nullopt, FieldCodeError::notObject};

    EditFieldResult r;
    // A missing label falls back to the settings, but one that is present and blank is refused.
    r.label = MetaJson::memberText(json, "label").value_or(s.label).trimmed();
    if (r.label.isEmpty()) return {std::nullopt, FieldCodeError::labelRequired};
    r.name = MetaJson::memberText(json, "name").value_or(s.name).trimmed();
    // The name is tested only when it differs from the current one, so a field whose existing name
    // breaks the policy can still have its other settings edited.
    if (r.name != s.name && !FieldNamePolicy::isValid(r.name)) return {std::nullopt, FieldCodeError::invalidName};
    r.type = MetaJson::memberText(json, "type").value_or(s.type);
    // The type may be repeated or left out, but not altered.
    if (r.type != s.type) return {std::nullopt, FieldCodeError::typeChanged};

    r.nullable = flagOf(json, "nullable", s.nullable);
    r.readonly = flagOf(json, "readonly", s.readonly);
    r.hidden = flagOf(json, "hidden", s.hidden);
    const auto width = json.find("width");
    // Only a number replaces the width; null, text or a missing key keeps the current one.
    r.width = width != json.end() && width->is_number() ? std::optional<double>(width->get<double>()) : s.width;
    // There is no fallback here: when no text is read, the result has no display format.
    r.displayFormat = blankToNone(MetaJson::memberText(json, "display_format"));
    const auto rows = json.find("ui_rows");
    // A fraction is cut toward zero, so 4.7 gives 4. Anything but a number falls back to the rows
    // text of the settings.
    r.uiRows = rows != json.end() && rows->is_number() ? std::optional<qint64>(qint64(std::trunc(rows->get<double>())))
                                                       : s.rowsNumber();
    r.defaultValue = blankToNone(MetaJson::memberText(json, "default_value").value_or(s.defaultValue));
    // The fallback is chosen before blanks are turned into none, so a blank text that was read
    // clears the expression instead of restoring the old one. The formula below works the same
    // way.
    r.defaultExpr = blankToNone(MetaJson::memberText(json, "default_expr") ? MetaJson::memberText(json, "default_expr")
                                                                           : s.defaultExpr);
    const QString labelFields = MetaJson::memberText(json, "lookup_label_fields").value_or(s.lookupLabel).trimmed();
    r.lookupLabelFields =
        labelFields.isEmpty()
            ? std::nullopt
            : std::optional<QString>(LookupBaseFilter::normalizeLookupLabelWithLabels(labelFields, lookupNodes));
    r.lookupEnableSearch = flagOf(json, "lookup_enable_search", s.enableSearch);
    r.computedFormula =
        blankToNone(MetaJson::memberText(json, "formula") ? MetaJson::memberText(json, "formula") : s.computedFormula);

    // A missing key becomes null, so the readers below get a value and the lookup cannot throw.
    const auto member = [&](const char* key) { return json.contains(key) ? json.at(key) : Json(nullptr); };
    // Filters and their join word are taken together from one source, so edited filters are not
    // combined with a join left over from the settings, or the reverse.
    if (const auto base = LookupBaseFilter::readCode(member("base_filter"), s.baseJoin)) {
        r.baseFilters = base->seeds;
        r.baseJoin = base->join;
    } else {
        r.baseFilters = s.baseFilters;
        r.baseJoin = s.baseJoin;
    }
    if (const auto cross = LookupBaseFilter::readCrossCode(member("cross_filter"), s.crossJoin)) {
        r.crossFilters = cross->seeds;
        r.crossJoin = cross->join;
    } else {
        r.crossFilters = s.crossFilters;
        r.crossJoin = s.crossJoin;
    }
    const Json triggers = member("triggers");
    if (triggers.is_array())
        for (const Json& entry : triggers)
            if (entry.is_object())
                r.triggers << TriggerRule{MetaJson::memberText(entry, "target"), MetaJson::memberText(entry, "expr")};
    // Entries that are not objects were skipped above. If none was read, be it for a missing key
    // or an empty array, the triggers of the settings stay.
    if (r.triggers.isEmpty()) r.triggers = s.triggers;
    return {r, std::nullopt};
}

}  // namespace builder
