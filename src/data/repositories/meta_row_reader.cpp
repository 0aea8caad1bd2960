/*
 * Turns metadata rows into the records of the registry, leaving out rows that cannot give a usable
 * record. The rules for each kind of record stand once, in the overload that takes a MetaRow; the
 * SqlRow overload wraps its row in a one-row table and calls the first. JSON columns pass through
 * shared decoders, whether they come from a row or from a single value. A record is built only
 * after its required columns have been checked, and its strings are then moved into it.
 */
#include "data/repositories/meta_row_reader.h"

#include "data/sqlite/sql_table.h"

#include <cmath>

namespace {

// NULL is answered before toText, so the decoders below see one kind of "none" for both NULL and
// text that does not parse.
std::optional<MetaJson::Json> decodeJson(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    return MetaJson::parse(value.toText());
}

// The JSON decoders over a decoded value (none for NULL, blank or malformed
// text), shared by the value readers and the row readers.
QStringList listFromJson(const std::optional<MetaJson::Json>& json) {
    if (!json) return {};
    // JSON that parses but is not accepted as a text list gives an empty list, the same as no JSON
    // at all.
    return MetaJson::textList(*json).value_or(QStringList{});
}
std::optional<FilterSpec> filterFromJson(const std::optional<MetaJson::Json>& json) {
    return json ? FilterSpec::fromJson(*json) : std::nullopt;
}
std::optional<FilterGroup> filterGroupFromJson(const std::optional<MetaJson::Json>& json) {
    return json ? FilterGroup::fromJson(*json) : std::nullopt;
}
std::optional<FixedPreset> presetFromJson(const std::optional<MetaJson::Json>& json) {
    return json ? FixedPreset::fromJson(*json) : std::nullopt;
}
QList<ActionStep> actionsFromJson(const std::optional<MetaJson::Json>& json) {
    QList<ActionStep> steps;
    // A single step object outside an array gives no steps. Within an array a bad element costs
    // only itself: of three elements with an undecodable second one, the first and third remain,
    // in that order.
    if (!json || !json->is_array()) return steps;
    for (const MetaJson::Json& element : *json)
        if (auto step = ActionStep::fromJson(element)) steps.append(std::move(*step));
    return steps;
}

// These overloads let the row readers name a column and have its stored bytes parsed directly,
// without first making an SqlValue as decodeJson needs.
QStringList listFromJson(const MetaRow& row, const char* column) { return listFromJson(row.json(column)); }
std::optional<FilterSpec> filterFromJson(const MetaRow& row, const char* column) {
    return filterFromJson(row.json(column));
}
std::optional<FilterGroup> filterGroupFromJson(const MetaRow& row, const char* column) {
    return filterGroupFromJson(row.json(column));
}
std::optional<FixedPreset> presetFromJson(const MetaRow& row, const char* column) {
    return presetFromJson(row.json(column));
}

// Reads a single SqlRow through the row reader `read`.
template <typename Read>
auto readSingle(const SqlRow& row, Read read) {
    // MetaRow only refers to the table and the columns, so both are locals that live until `read`
    // has returned. The result must therefore own its data and hold no view into the row.
    const SqlTable table = SqlTable::fromRows({row});
    const MetaRow::Columns columns(table);
    return read(MetaRow(table, columns, 0));
}

}  // namespace

bool MetaRowReader::asBool(const SqlValue& value, bool defaultValue) {
    switch (value.type()) {
    case SqlValue::Type::Null: return defaultValue;
    // Numbers and text differ here: the integer 2 is true, while the text "2" matches none of the
    // words below and gives the default.
    case SqlValue::Type::Integer: return *value.asInteger() != 0;
    case SqlValue::Type::Real: return *value.asReal() != 0.0;
    default: break;
    }
    // Blobs also arrive here and are judged by their text form.
    const QString text = value.toText().toLower();
    if (text == QLatin1String("1") || text == QLatin1String("true")) return true;
    if (text == QLatin1String("0") || text == QLatin1String("false")) return false;
    return defaultValue;
}

std::optional<QString> MetaRowReader::text(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

std::optional<qint64> MetaRowReader::integer(const SqlValue& value) {
    // The integer is taken first because a double cannot hold every 64-bit value: 9007199254740993
    // would come back as 9007199254740992.
    if (auto i = value.asInteger()) return i;
    const std::optional<double> d = real(value);
    // The bounds are -2^63, which fits, and 2^63, which does not, hence >= above and < below.
    // Casting a double outside them is undefined behaviour. Inside them the cast drops the
    // fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (!d || *d >= 9223372036854775808.0 || *d < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(*d);
}

std::optional<double> MetaRowReader::real(const SqlValue& value) {
    // Blobs are refused before the conversion, so bytes that happen to spell a number do not count
    // as one. integer() inherits this, as it falls back to this method.
    if (value.isBlob()) return std::nullopt;
    const std::optional<double> d = value.toReal();
    // Infinity and NaN read as absent, which also keeps them away from the range test in
    // integer().
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

QStringList MetaRowReader::decodeList(const SqlValue& value) { return listFromJson(decodeJson(value)); }

std::optional<FilterSpec> MetaRowReader::decodeFilter(const SqlValue& value) {
    return filterFromJson(decodeJson(value));
}

std::optional<FilterGroup> MetaRowReader::decodeFilterGroup(const SqlValue& value) {
    return filterGroupFromJson(decodeJson(value));
}

std::optional<FixedPreset> MetaRowReader::decodePreset(const SqlValue& value) {
    return presetFromJson(decodeJson(value));
}

QList<ActionStep> MetaRowReader::decodeActions(const SqlValue& value) { return actionsFromJson(decodeJson(value)); }

std::optional<FieldMeta> MetaRowReader::field(const MetaRow& row) {
    auto name = row.text("name");
    auto label = row.text("label");
    const auto type = row.text("type");
    // Required means not NULL, here and in the readers below: an empty text is a present value and
    // keeps the row.
    if (!name || !label || !type) return std::nullopt;
    FieldMeta f;
    f.name = std::move(*name);
    f.label = std::move(*label);
    f.type = fieldTypeFromString(*type);
    // An unset flag leaves the field nullable, editable and visible.
    f.isNullable = row.boolean("is_nullable", true);
    f.isReadonly = row.boolean("is_readonly", false);
    f.isHidden = row.boolean("is_hidden", false);
    // The widths, rows and sort order stay optional, so an unset value can still be told from a
    // stored 0.
    f.actionWidth = row.real("action_width");
    f.width = row.real("width");
    f.displayFormat = row.text("display_format");
    f.uiRows = row.integer("ui_rows");
    f.defaultValue = row.text("default_value");
    f.defaultExpr = row.text("default_expr");
    f.sortOrder = row.integer("sort_order");
    return f;
}

std::optional<LookupFieldMeta> MetaRowReader::lookup(const MetaRow& row) {
    auto fieldName = row.text("field_name");
    auto lookupEntity = row.text("lookup_entity");
    auto labelField = row.text("label_field");
    if (!fieldName || !lookupEntity || !labelField) return std::nullopt;
    // A base filter that is NULL or does not decode is passed on as none and the lookup is kept,
    // unlike the preset of a relation, which decides over the whole row.
    return LookupFieldMeta{std::move(*fieldName), std::move(*lookupEntity), std::move(*labelField),
                           filterGroupFromJson(row, "base_filter"), row.boolean("lookup_enable_search", false)};
}

std::optional<CollectionRelationMeta> MetaRowReader::relation(const MetaRow& row) {
    auto name = row.text("name");
    auto childEntity = row.text("child_entity");
    auto foreignKey = row.text("foreign_key_in_child");
    if (!name || !childEntity || !foreignKey) return std::nullopt;
    // The preset is required like the three texts above: NULL, malformed JSON or a shape that
    // FixedPreset refuses drops the relation.
    auto preset = presetFromJson(row, "fixed_preset");
    if (!preset) return std::nullopt;
    CollectionRelationMeta r;
    // A missing id becomes 0 and does not drop the row.
    r.id = row.integer("id").value_or(0);
    r.name = std::move(*name);
    r.childEntity = std::move(*childEntity);
    r.foreignKeyInChild = std::move(*foreignKey);
    r.fixedPreset = std::move(*preset);
    r.displayFields = listFromJson(row, "display_fields");
    // An extra filter that does not decode leaves the relation without one, so it then restricts
    // nothing.
    r.extraFilter = filterFromJson(row, "extra_filter");
    r.parentField = row.text("parent_field");
    auto viaEntity = row.text("via_entity");
    auto viaParent = row.text("via_parent_field");
    auto viaChild = row.text("via_child_field");
    // The via link is set only when all three columns are present; with two of them the relation
    // is read as one without a via link.
    if (viaEntity && viaParent && viaChild)
        r.via = RelationVia{std::move(*viaEntity), std::move(*viaParent), std::move(*viaChild)};
    r.allowAdd = row.boolean("allow_add", true);
    r.addActionId = row.text("add_action_id");
    return r;
}

std::optional<AutoFillRule> MetaRowReader::autoFill(const MetaRow& row) {
    auto target = row.text("target_field");
    auto trigger = row.text("trigger_field");
    const auto kind = row.text("kind");
    // Only these three are required. The lookup and source columns are handed over as they are,
    // whatever the kind, so code that uses the rule has to expect them to be none.
    if (!target || !trigger || !kind) return std::nullopt;
    return AutoFillRule{std::move(*target),
                        std::move(*trigger),
                        autoFillKindFromString(*kind),
                        row.boolean("only_if_empty", true),
                        row.text("lookup_entity"),
                        row.text("lookup_field"),
                        row.text("source_field")};
}

std::optional<CrossFilterGroup> MetaRowReader::crossFilter(const MetaRow& row) {
    auto fieldA = row.text("field_a");
    auto fieldB = row.text("field_b");
    auto bEntity = row.text("b_entity");
    auto bPk = row.text("b_pk_field");
    auto aInB = row.text("a_field_in_b");
    if (!fieldA || !fieldB || !bEntity || !bPk || !aInB) return std::nullopt;
    // A NULL group_op does not drop the row: it goes to the conversion as an empty text, which
    // decides the operator as for any other text.
    return CrossFilterGroup{std::move(*fieldA), std::move(*fieldB),
                            filterGroupOpFromString(row.text("group_op").value_or(QString())),
                            BToAResolver{std::move(*bEntity), std::move(*bPk), std::move(*aInB)}};
}

std::optional<FormAction> MetaRowReader::formAction(const MetaRow& row) {
    auto actionId = row.text("action_id");
    auto label = row.text("label");
    // A NULL or unrecognised is_hidden counts as visible, so only a value that clearly reads as
    // true removes the button.
    if (!actionId || !label || row.boolean("is_hidden", false)) return std::nullopt;
    return FormAction{std::move(*actionId), std::move(*label), row.integer("sort_order").value_or(0),
                      row.real("form_width")};
}

std::optional<FormLayoutItemMeta> MetaRowReader::layoutItem(const MetaRow& row) {
    // The id is not kept in the record, but a row whose id does not read as an integer is left
    // out.
    if (!row.integer("id")) return std::nullopt;
    const auto kind = formLayoutItemKindFromString(row.text("kind").value_or(QString()));
    if (!kind) return std::nullopt;
    // Hidden items are kept with their flag, whereas formAction drops hidden buttons.
    return FormLayoutItemMeta{*kind, row.text("label").value_or(QString()), row.integer("sort_order").value_or(0),
                              row.boolean("is_hidden", false)};
}

std::optional<FormRelationItemMeta> MetaRowReader::relationItem(const MetaRow& row) {
    const auto relationId = row.integer("relation_id");
    // Both numbers must be readable, yet only relation_id is kept. It is not compared with the
    // relations that were read, so it may name one that relation() left out.
    if (!row.integer("id") || !relationId) return std::nullopt;
    return FormRelationItemMeta{*relationId, row.integer("sort_order").value_or(0), row.boolean("is_hidden", false)};
}

std::optional<std::pair<QString, FieldAction>> MetaRowReader::fieldAction(const MetaRow& row) {
    auto fieldName = row.text("field_name");
    auto actionId = row.text("action_id");
    auto label = row.text("label");
    if (!fieldName || !actionId || !label) return std::nullopt;
    // FieldAction does not carry the field name, so the name travels beside it as the key for the
    // caller.
    return std::pair{std::move(*fieldName), FieldAction{std::move(*actionId), std::move(*label)}};
}

std::optional<std::pair<QString, FormulaMeta>> MetaRowReader::formula(const MetaRow& row) {
    auto fieldName = row.text("field_name");
    auto selectExpr = row.text("select_expr");
    if (!fieldName || !selectExpr) return std::nullopt;
    // The join key is not looked up here: a formula that names a join without a row still comes
    // through.
    return std::pair{std::move(*fieldName),
                     FormulaMeta{std::move(*selectExpr), row.text("filter_expr"), row.text("join_key")}};
}

std::optional<std::pair<QString, JoinMeta>> MetaRowReader::join(const MetaRow& row) {
    auto joinKey = row.text("join_key");
    auto joinSql = row.text("join_sql");
    if (!joinKey || !joinSql) return std::nullopt;
    // The SQL is taken as plain text and is not parsed, so a mistake in it does not show at this
    // point.
    return std::pair{std::move(*joinKey), JoinMeta{std::move(*joinSql)}};
}

std::optional<ActionRule> MetaRowReader::actionRule(const MetaRow& row) {
    auto actionId = row.text("action_id");
    const auto eventText = row.text("event");
    // The NULL test gives an early way out; without it the empty step list below would lead to the
    // same result.
    if (!actionId || !eventText || row.type("actions_json") == SqlValue::Type::Null) return std::nullopt;
    const auto event = actionEventFromString(*eventText);
    if (!event) return std::nullopt;
    QList<ActionStep> steps = actionsFromJson(row.json("actions_json"));
    // A rule without a usable step is left out, while one with some bad steps stays with the good
    // ones.
    if (steps.isEmpty()) return std::nullopt;
    return ActionRule{std::move(*actionId), *event, row.text("field_name"), std::move(steps),
                      row.integer("sort_order").value_or(0)};
}

std::optional<FieldMeta> MetaRowReader::field(const SqlRow& row) {
    // The lambda is needed because `field` is overloaded and its bare name would not let the
    // template deduce `Read`. Its parameter type selects the MetaRow overload, so the call does
    // not come back here.
    return readSingle(row, [](const MetaRow& r) { return field(r); });
}

std::optional<LookupFieldMeta> MetaRowReader::lookup(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return lookup(r); });
}

std::optional<CollectionRelationMeta> MetaRowReader::relation(const SqlRow& row) {
    // Each call builds a table and a column cache for one row; for many rows of one query, MetaRow
    // with a shared Columns avoids that.
    return readSingle(row, [](const MetaRow& r) { return relation(r); });
}

std::optional<AutoFillRule> MetaRowReader::autoFill(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return autoFill(r); });
}

std::optional<CrossFilterGroup> MetaRowReader::crossFilter(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return crossFilter(r); });
}

std::optional<FormAction> MetaRowReader::formAction(const SqlRow& row) {
    // A SqlRow without an is_hidden column gives position -1, then type Null, then the default
    // false, so the button is kept.
    return readSingle(row, [](const MetaRow& r) { return formAction(r); });
}

std::optional<FormLayoutItemMeta> MetaRowReader::layoutItem(const SqlRow& row) {
    // A row put together by hand needs an id as well, or it reads as none.
    return readSingle(row, [](const MetaRow& r) { return layoutItem(r); });
}

std::optional<FormRelationItemMeta> MetaRowReader::relationItem(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return relationItem(r); });
}

std::optional<std::pair<QString, FieldAction>> MetaRowReader::fieldAction(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return fieldAction(r); });
}

std::optional<std::pair<QString, FormulaMeta>> MetaRowReader::formula(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return formula(r); });
}

std::optional<std::pair<QString, JoinMeta>> MetaRowReader::join(const SqlRow& row) {
    return readSingle(row, [](const MetaRow& r) { return join(r); });
}

std::optional<ActionRule> MetaRowReader::actionRule(const SqlRow& row) {
    // A SqlRow without actions_json reads that column as NULL and so gives no rule.
    return readSingle(row, [](const MetaRow& r) { return actionRule(r); });
}
