#include "data/repositories/meta_row_reader.h"

#include <cmath>

namespace {

std::optional<MetaJson::Json> decodeJson(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    return MetaJson::parse(value.toText());
}

// The value of `column` as text, or none when it is NULL or missing.
std::optional<QString> textOf(const SqlRow& row, const QString& column) {
    return MetaRowReader::text(row.value(column));
}

const SqlValue& valueOf(const SqlRow& row, const QString& column) { return row.value(column); }

}  // namespace

bool MetaRowReader::_asBool(const SqlValue& value, bool defaultValue) {
    switch (value.type()) {
    case SqlValue::Type::Null:
        return defaultValue;
    case SqlValue::Type::Integer:
        return *value.asInteger() != 0;
    case SqlValue::Type::Real:
        return *value.asReal() != 0.0;
    default:
        break;
    }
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
    if (auto i = value.asInteger()) return i;
    const std::optional<double> d = real(value);
    if (!d || *d >= 9223372036854775808.0 || *d < -9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(*d);
}

std::optional<double> MetaRowReader::real(const SqlValue& value) {
    if (value.isBlob()) return std::nullopt;
    const std::optional<double> d = value.toReal();
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

QStringList MetaRowReader::_decodeList(const SqlValue& value) {
    const auto json = decodeJson(value);
    if (!json) return {};
    return MetaJson::textList(*json).value_or(QStringList{});
}

std::optional<FilterSpec> MetaRowReader::_decodeFilter(const SqlValue& value) {
    const auto json = decodeJson(value);
    return json ? FilterSpec::fromJson(*json) : std::nullopt;
}

std::optional<FilterGroup> MetaRowReader::_decodeFilterGroup(const SqlValue& value) {
    const auto json = decodeJson(value);
    return json ? FilterGroup::fromJson(*json) : std::nullopt;
}

std::optional<FixedPreset> MetaRowReader::_decodePreset(const SqlValue& value) {
    const auto json = decodeJson(value);
    return json ? FixedPreset::fromJson(*json) : std::nullopt;
}

QList<ActionStep> MetaRowReader::_decodeActions(const SqlValue& value) {
    QList<ActionStep> steps;
    const auto json = decodeJson(value);
    if (!json || !json->is_array()) return steps;
    for (const MetaJson::Json& element : *json)
        if (auto step = ActionStep::fromJson(element)) steps.append(std::move(*step));
    return steps;
}

std::optional<FieldMeta> MetaRowReader::field(const SqlRow& row) {
    auto name = textOf(row, QStringLiteral("name"));
    auto label = textOf(row, QStringLiteral("label"));
    const auto type = textOf(row, QStringLiteral("type"));
    if (!name || !label || !type) return std::nullopt;
    FieldMeta f;
    f.name = std::move(*name);
    f.label = std::move(*label);
    f.type = fieldTypeFromString(*type);
    f.isNullable = _asBool(valueOf(row, QStringLiteral("is_nullable")), true);
    f.isReadonly = _asBool(valueOf(row, QStringLiteral("is_readonly")), false);
    f.isHidden = _asBool(valueOf(row, QStringLiteral("is_hidden")), false);
    f.actionWidth = real(valueOf(row, QStringLiteral("action_width")));
    f.width = real(valueOf(row, QStringLiteral("width")));
    f.displayFormat = textOf(row, QStringLiteral("display_format"));
    f.uiRows = integer(valueOf(row, QStringLiteral("ui_rows")));
    f.defaultValue = textOf(row, QStringLiteral("default_value"));
    f.defaultExpr = textOf(row, QStringLiteral("default_expr"));
    f.sortOrder = integer(valueOf(row, QStringLiteral("sort_order")));
    return f;
}

std::optional<LookupFieldMeta> MetaRowReader::lookup(const SqlRow& row) {
    auto fieldName = textOf(row, QStringLiteral("field_name"));
    auto lookupEntity = textOf(row, QStringLiteral("lookup_entity"));
    auto labelField = textOf(row, QStringLiteral("label_field"));
    if (!fieldName || !lookupEntity || !labelField) return std::nullopt;
    return LookupFieldMeta{std::move(*fieldName), std::move(*lookupEntity), std::move(*labelField),
                           _decodeFilterGroup(valueOf(row, QStringLiteral("base_filter"))),
                           _asBool(valueOf(row, QStringLiteral("lookup_enable_search")), false)};
}

std::optional<CollectionRelationMeta> MetaRowReader::relation(const SqlRow& row) {
    auto name = textOf(row, QStringLiteral("name"));
    auto childEntity = textOf(row, QStringLiteral("child_entity"));
    auto foreignKey = textOf(row, QStringLiteral("foreign_key_in_child"));
    if (!name || !childEntity || !foreignKey) return std::nullopt;
    auto preset = _decodePreset(valueOf(row, QStringLiteral("fixed_preset")));
    if (!preset) return std::nullopt;
    CollectionRelationMeta r;
    r.id = integer(valueOf(row, QStringLiteral("id"))).value_or(0);
    r.name = std::move(*name);
    r.childEntity = std::move(*childEntity);
    r.foreignKeyInChild = std::move(*foreignKey);
    r.fixedPreset = std::move(*preset);
    r.displayFields = _decodeList(valueOf(row, QStringLiteral("display_fields")));
    r.extraFilter = _decodeFilter(valueOf(row, QStringLiteral("extra_filter")));
    r.parentField = textOf(row, QStringLiteral("parent_field"));
    auto viaEntity = textOf(row, QStringLiteral("via_entity"));
    auto viaParent = textOf(row, QStringLiteral("via_parent_field"));
    auto viaChild = textOf(row, QStringLiteral("via_child_field"));
    if (viaEntity && viaParent && viaChild)
        r.via = RelationVia{std::move(*viaEntity), std::move(*viaParent), std::move(*viaChild)};
    r.allowAdd = _asBool(valueOf(row, QStringLiteral("allow_add")), true);
    r.addActionId = textOf(row, QStringLiteral("add_action_id"));
    return r;
}

std::optional<AutoFillRule> MetaRowReader::autoFill(const SqlRow& row) {
    auto target = textOf(row, QStringLiteral("target_field"));
    auto trigger = textOf(row, QStringLiteral("trigger_field"));
    const auto kind = textOf(row, QStringLiteral("kind"));
    if (!target || !trigger || !kind) return std::nullopt;
    return AutoFillRule{std::move(*target),
                        std::move(*trigger),
                        autoFillKindFromString(*kind),
                        _asBool(valueOf(row, QStringLiteral("only_if_empty")), true),
                        textOf(row, QStringLiteral("lookup_entity")),
                        textOf(row, QStringLiteral("lookup_field")),
                        textOf(row, QStringLiteral("source_field"))};
}

std::optional<CrossFilterGroup> MetaRowReader::crossFilter(const SqlRow& row) {
    auto fieldA = textOf(row, QStringLiteral("field_a"));
    auto fieldB = textOf(row, QStringLiteral("field_b"));
    auto bEntity = textOf(row, QStringLiteral("b_entity"));
    auto bPk = textOf(row, QStringLiteral("b_pk_field"));
    auto aInB = textOf(row, QStringLiteral("a_field_in_b"));
    if (!fieldA || !fieldB || !bEntity || !bPk || !aInB) return std::nullopt;
    return CrossFilterGroup{std::move(*fieldA), std::move(*fieldB),
                            filterGroupOpFromString(textOf(row, QStringLiteral("group_op")).value_or(QString())),
                            BToAResolver{std::move(*bEntity), std::move(*bPk), std::move(*aInB)}};
}

std::optional<FormAction> MetaRowReader::formAction(const SqlRow& row) {
    auto actionId = textOf(row, QStringLiteral("action_id"));
    auto label = textOf(row, QStringLiteral("label"));
    if (!actionId || !label || _asBool(valueOf(row, QStringLiteral("is_hidden")), false)) return std::nullopt;
    return FormAction{std::move(*actionId), std::move(*label), integer(valueOf(row, QStringLiteral("sort_order"))).value_or(0),
                      real(valueOf(row, QStringLiteral("form_width")))};
}

std::optional<FormLayoutItemMeta> MetaRowReader::layoutItem(const SqlRow& row) {
    if (!integer(valueOf(row, QStringLiteral("id")))) return std::nullopt;
    const auto kind = formLayoutItemKindFromString(textOf(row, QStringLiteral("kind")).value_or(QString()));
    if (!kind) return std::nullopt;
    return FormLayoutItemMeta{*kind, textOf(row, QStringLiteral("label")).value_or(QString()),
                              integer(valueOf(row, QStringLiteral("sort_order"))).value_or(0),
                              _asBool(valueOf(row, QStringLiteral("is_hidden")), false)};
}

std::optional<FormRelationItemMeta> MetaRowReader::relationItem(const SqlRow& row) {
    const auto relationId = integer(valueOf(row, QStringLiteral("relation_id")));
    if (!integer(valueOf(row, QStringLiteral("id"))) || !relationId) return std::nullopt;
    return FormRelationItemMeta{*relationId, integer(valueOf(row, QStringLiteral("sort_order"))).value_or(0),
                                _asBool(valueOf(row, QStringLiteral("is_hidden")), false)};
}

std::optional<std::pair<QString, FieldAction>> MetaRowReader::fieldAction(const SqlRow& row) {
    auto fieldName = textOf(row, QStringLiteral("field_name"));
    auto actionId = textOf(row, QStringLiteral("action_id"));
    auto label = textOf(row, QStringLiteral("label"));
    if (!fieldName || !actionId || !label) return std::nullopt;
    return std::pair{std::move(*fieldName), FieldAction{std::move(*actionId), std::move(*label)}};
}

std::optional<std::pair<QString, FormulaMeta>> MetaRowReader::formula(const SqlRow& row) {
    auto fieldName = textOf(row, QStringLiteral("field_name"));
    auto selectExpr = textOf(row, QStringLiteral("select_expr"));
    if (!fieldName || !selectExpr) return std::nullopt;
    return std::pair{std::move(*fieldName),
                     FormulaMeta{std::move(*selectExpr), textOf(row, QStringLiteral("filter_expr")), textOf(row, QStringLiteral("join_key"))}};
}

std::optional<std::pair<QString, JoinMeta>> MetaRowReader::join(const SqlRow& row) {
    auto joinKey = textOf(row, QStringLiteral("join_key"));
    auto joinSql = textOf(row, QStringLiteral("join_sql"));
    if (!joinKey || !joinSql) return std::nullopt;
    return std::pair{std::move(*joinKey), JoinMeta{std::move(*joinSql)}};
}

std::optional<ActionRule> MetaRowReader::actionRule(const SqlRow& row) {
    auto actionId = textOf(row, QStringLiteral("action_id"));
    const auto eventText = textOf(row, QStringLiteral("event"));
    const SqlValue& actionsJson = valueOf(row, QStringLiteral("actions_json"));
    if (!actionId || !eventText || actionsJson.isNull()) return std::nullopt;
    const auto event = actionEventFromString(*eventText);
    if (!event) return std::nullopt;
    QList<ActionStep> steps = _decodeActions(actionsJson);
    if (steps.isEmpty()) return std::nullopt;
    return ActionRule{std::move(*actionId), *event, textOf(row, QStringLiteral("field_name")), std::move(steps),
                      integer(valueOf(row, QStringLiteral("sort_order"))).value_or(0)};
}
