/*
 * Carries an EntityMeta out in two separate forms: rows in the meta_ tables through a DbExecutor,
 * and one JSON value for comparisons. writeEntity() inserts the meta_entity row first and then one
 * row per list element, binding the entity key in each, which ties the rows together. describe()
 * walks the same lists without touching a database. The small helpers at the top turn an empty
 * optional into SQL NULL or JSON null, so a missing value stays distinct from an empty text or a
 * zero in both forms.
 */
#include "meta_test_writer.h"

#include "data/db/db_executor.h"

namespace {

using Json = MetaJson::Json;

// An optional without a value becomes NULL, while one that holds an empty text or 0 is stored as
// that value. The loader can therefore be tested on the difference.
SqlValue opt(const std::optional<QString>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue opt(const std::optional<double>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue opt(const std::optional<qint64>& v) { return v ? SqlValue(*v) : SqlValue(); }

// Text enters the JSON as UTF-8 through this one conversion. The overload for optionals below
// calls it for a present value and gives JSON null otherwise.
Json text(const QString& s) { return MetaJson::toUtf8(s); }
Json text(const std::optional<QString>& s) { return s ? text(*s) : Json(); }
Json number(const std::optional<double>& v) { return v ? Json(*v) : Json(); }
Json number(const std::optional<qint64>& v) { return v ? Json(*v) : Json(); }

}  // namespace

// Values are bound by position, so a new column needs a name in the column list, a placeholder and
// an argument at the same place. No transaction is opened here: if one insert throws, the rows
// written before it stay unless the caller has a transaction of its own. Lists of names are stored
// as JSON text in a single column.
void writeEntity(DbExecutor& db, const EntityMeta& e) {
    db.rawInsert(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, "
                                "sidebar_order, sidebar_hidden, default_sort_field, default_sort_asc, search_fields, "
                                "auto_now_on_create, auto_now_on_update) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {e.entityKey, e.tableName, e.title, e.primaryKey, e.keyField, e.sidebarOrder, e.sidebarHidden,
                  e.defaultSort.field, e.defaultSort.asc, MetaJson::encodeList(e.searchFields),
                  MetaJson::encodeList(e.autoNowOnCreate), MetaJson::encodeList(e.autoNowOnUpdate)});
    // The sort_order of a field comes from the field itself and not from its place in the list. A
    // field without one is stored as 0, whereas describe() shows null for it, so a round trip is
    // best tested with the order set.
    for (const FieldMeta& f : e.fields) {
        db.rawInsert(QStringLiteral("INSERT INTO meta_field(entity_key, name, label, type, is_nullable, is_readonly, "
                                    "is_hidden, width, action_width, display_format, ui_rows, default_value, "
                                    "default_expr, sort_order) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {e.entityKey, f.name, f.label, storedName(f.type), f.isNullable, f.isReadonly, f.isHidden,
                      opt(f.width), opt(f.actionWidth), opt(f.displayFormat), opt(f.uiRows), opt(f.defaultValue),
                      opt(f.defaultExpr), f.sortOrder.value_or(0)});
        // Declared inside the loop, so the buttons of each field are numbered from 0 again: two
        // fields with two buttons each give 0, 1 and 0, 1.
        qint64 order = 0;
        for (const FieldAction& a : f.fieldActions)
            db.rawInsert(QStringLiteral("INSERT INTO meta_field_action(entity_key, field_name, action_id, label, "
                                        "sort_order) VALUES(?, ?, ?, ?, ?)"),
                         {e.entityKey, f.name, a.actionId, a.label, order++});
    }
    // An absent base filter is stored as NULL and not as the JSON text of an empty filter, which
    // keeps "no filter" apart from "a filter without conditions".
    for (const LookupFieldMeta& l : e.lookups)
        db.rawInsert(QStringLiteral("INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field, "
                                    "base_filter, lookup_enable_search) VALUES(?, ?, ?, ?, ?, ?)"),
                     {e.entityKey, l.fieldName, l.lookupEntity, l.labelField,
                      l.baseFilter ? SqlValue(MetaJson::encode(l.baseFilter->toJson())) : SqlValue(), l.enableSearch});
    // Relations are numbered by their place in the list, the first one getting 0, so reordering
    // the list changes what is stored. The id is written as given instead of being left to the
    // database, because the form relation items further down refer to relations by id. The three
    // via columns are filled together or are all NULL.
    qint64 order = 0;
    for (const CollectionRelationMeta& r : e.relations)
        db.rawInsert(
            QStringLiteral("INSERT INTO meta_relation(id, entity_key, name, child_entity, foreign_key_in_child, "
                           "fixed_preset, display_fields, extra_filter, parent_field, via_entity, "
                           "via_parent_field, via_child_field, sort_order, allow_add, add_action_id) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.id, e.entityKey, r.name, r.childEntity, r.foreignKeyInChild, MetaJson::encode(r.fixedPreset.toJson()),
             MetaJson::encodeList(r.displayFields),
             r.extraFilter ? SqlValue(MetaJson::encode(r.extraFilter->toJson())) : SqlValue(), opt(r.parentField),
             r.via ? SqlValue(r.via->viaEntity) : SqlValue(), r.via ? SqlValue(r.via->viaParentField) : SqlValue(),
             r.via ? SqlValue(r.via->viaChildField) : SqlValue(), order++, r.allowAdd, opt(r.addActionId)});
    // Enum members go into the tables through storedName(), while describe() shows them through
    // toString(). The two texts need not be equal, so one cannot stand in for the other when a
    // test checks a column directly.
    for (const AutoFillRule& a : e.autoFills)
        db.rawInsert(QStringLiteral("INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, "
                                    "only_if_empty, lookup_entity, lookup_field, source_field) "
                                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
                     {e.entityKey, a.targetField, a.triggerField, storedName(a.kind), a.onlyIfEmpty,
                      opt(a.lookupEntity), opt(a.lookupField), opt(a.sourceField)});
    // The resolver is flattened into the row: its three members fill b_entity, b_pk_field and
    // a_field_in_b.
    for (const CrossFilterGroup& c : e.crossFilters)
        db.rawInsert(QStringLiteral("INSERT INTO meta_crossfilter(entity_key, field_a, field_b, b_entity, b_pk_field, "
                                    "a_field_in_b, group_op) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                     {e.entityKey, c.fieldA, c.fieldB, c.resolver.bEntity, c.resolver.bPkField, c.resolver.aFieldInB,
                      storedName(c.op)});
    // The hidden flag is the literal 0 in the statement, so six columns take only five arguments.
    // A test that needs a hidden form action has to change the row afterwards.
    for (const FormAction& a : e.formActions)
        db.rawInsert(QStringLiteral("INSERT INTO meta_form_action(entity_key, action_id, label, sort_order, is_hidden, "
                                    "form_width) VALUES(?, ?, ?, ?, 0, ?)"),
                     {e.entityKey, a.actionId, a.label, a.sortOrder, opt(a.formWidth)});
    for (const FormLayoutItemMeta& i : e.formLayoutItems)
        db.rawInsert(QStringLiteral("INSERT INTO meta_form_layout_item(entity_key, kind, label, sort_order, is_hidden) "
                                    "VALUES(?, ?, ?, ?, ?)"),
                     {e.entityKey, storedName(i.kind), i.label, i.sortOrder, i.isHidden});
    // Comes after the relations, so a relation id that belongs to this entity already has its row
    // when it is named here.
    for (const FormRelationItemMeta& i : e.formRelationItems)
        db.rawInsert(QStringLiteral("INSERT INTO meta_form_relation_item(entity_key, relation_id, sort_order, "
                                    "is_hidden) VALUES(?, ?, ?, ?)"),
                     {e.entityKey, i.relationId, i.sortOrder, i.isHidden});
    // The field name is the key of the map and not a member of the formula, so it is bound from
    // the key. The joins below are written in the same way.
    for (const auto& [field, f] : e.formulas.asKeyValueRange())
        db.rawInsert(QStringLiteral("INSERT INTO meta_formula(entity_key, field_name, select_expr, filter_expr, "
                                    "join_key) VALUES(?, ?, ?, ?, ?)"),
                     {e.entityKey, field, f.selectExpr, opt(f.filterExpr), opt(f.joinKey)});
    for (const auto& [key, j] : e.joins.asKeyValueRange())
        db.rawInsert(QStringLiteral("INSERT INTO meta_join(entity_key, join_key, join_sql) VALUES(?, ?, ?)"),
                     {e.entityKey, key, j.joinSql});
    // All steps of a rule go into one column as a JSON array. Starting from Json::array() makes a
    // rule without steps store an empty array instead of null.
    for (const ActionRule& r : e.actionRules) {
        Json steps = Json::array();
        for (const ActionStep& s : r.steps) steps.push_back(s.toJson());
        db.rawInsert(
            QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json, "
                           "sort_order) VALUES(?, ?, ?, ?, ?, ?)"),
            {e.entityKey, r.actionId, storedName(r.event), opt(r.fieldName), MetaJson::encode(steps), r.sortOrder});
    }
}

// Lists filled by push_back in a loop create their key with the first element, so an entity
// without relations has no "relations" key at all. Both sides of a comparison are built here, so
// the missing key matches. A member added to EntityMeta must be added here too, or a difference in
// it goes unnoticed.
Json describe(const EntityMeta& e) {
    Json out = Json::object();
    out["entityKey"] = text(e.entityKey);
    out["tableName"] = text(e.tableName);
    out["primaryKey"] = text(e.primaryKey);
    out["title"] = text(e.title);
    out["keyField"] = text(e.keyField);
    out["sidebarOrder"] = e.sidebarOrder;
    out["sidebarHidden"] = e.sidebarHidden;
    for (const FieldMeta& f : e.fields) {
        // Starts as an array so that a field without buttons shows an empty list, not null.
        Json buttons = Json::array();
        for (const FieldAction& a : f.fieldActions) buttons.push_back({text(a.actionId), text(a.label)});
        // Fields and relations get named members because they have many; the shorter records below
        // are plain arrays, where a value is known by its position.
        out["fields"].push_back({{"name", text(f.name)},
                                 {"label", text(f.label)},
                                 {"type", text(toString(f.type))},
                                 {"isNullable", f.isNullable},
                                 {"isReadonly", f.isReadonly},
                                 {"isHidden", f.isHidden},
                                 {"fieldActions", buttons},
                                 {"actionWidth", number(f.actionWidth)},
                                 {"width", number(f.width)},
                                 {"displayFormat", text(f.displayFormat)},
                                 {"uiRows", number(f.uiRows)},
                                 {"defaultValue", text(f.defaultValue)},
                                 {"defaultExpr", text(f.defaultExpr)},
                                 {"sortOrder", number(f.sortOrder)}});
    }
    out["defaultSort"] = {text(e.defaultSort.field), e.defaultSort.asc};
    for (const auto& [k, f] : e.formulas.asKeyValueRange())
        out["formulas"][MetaJson::toUtf8(k)] = {text(f.selectExpr), text(f.filterExpr), text(f.joinKey)};
    for (const auto& [k, j] : e.joins.asKeyValueRange()) out["joins"][MetaJson::toUtf8(k)] = text(j.joinSql);
    // The order number given by writeEntity() is not shown as a member. It appears as the position
    // in this array, so relations loaded in another order compare as different.
    for (const CollectionRelationMeta& r : e.relations)
        out["relations"].push_back(
            {{"id", r.id},
             {"name", text(r.name)},
             {"childEntity", text(r.childEntity)},
             {"foreignKeyInChild", text(r.foreignKeyInChild)},
             {"fixedPreset", r.fixedPreset.toJson()},
             {"displayFields", MetaJson::fromList(r.displayFields)},
             {"extraFilter", r.extraFilter ? r.extraFilter->toJson() : Json()},
             {"parentField", text(r.parentField)},
             {"via",
              r.via ? Json{text(r.via->viaEntity), text(r.via->viaParentField), text(r.via->viaChildField)} : Json()},
             {"allowAdd", r.allowAdd},
             {"addActionId", text(r.addActionId)}});
    for (const LookupFieldMeta& l : e.lookups)
        out["lookups"].push_back({text(l.fieldName), text(l.lookupEntity), text(l.labelField),
                                  l.baseFilter ? l.baseFilter->toJson() : Json(), l.enableSearch});
    // The positions do not follow the columns written by writeEntity(): the operator stands third
    // here but last in the row.
    for (const CrossFilterGroup& c : e.crossFilters)
        out["crossFilters"].push_back({text(c.fieldA), text(c.fieldB), text(toString(c.op)), text(c.resolver.bEntity),
                                       text(c.resolver.bPkField), text(c.resolver.aFieldInB)});
    out["autoNowOnCreate"] = MetaJson::fromList(e.autoNowOnCreate);
    out["autoNowOnUpdate"] = MetaJson::fromList(e.autoNowOnUpdate);
    for (const AutoFillRule& a : e.autoFills)
        out["autoFills"].push_back({text(a.targetField), text(a.triggerField), text(toString(a.kind)), a.onlyIfEmpty,
                                    text(a.lookupEntity), text(a.lookupField), text(a.sourceField)});
    for (const FormAction& a : e.formActions)
        out["formActions"].push_back({text(a.actionId), text(a.label), a.sortOrder, number(a.formWidth)});
    for (const FormLayoutItemMeta& i : e.formLayoutItems)
        out["formLayoutItems"].push_back({text(toString(i.kind)), text(i.label), i.sortOrder, i.isHidden});
    for (const FormRelationItemMeta& i : e.formRelationItems)
        out["formRelationItems"].push_back({i.relationId, i.sortOrder, i.isHidden});
    out["searchFields"] = MetaJson::fromList(e.searchFields);
    // Steps are nested as JSON values here, not as encoded text as in the table, so a mismatch can
    // be seen inside the step concerned.
    for (const ActionRule& r : e.actionRules) {
        Json steps = Json::array();
        for (const ActionStep& s : r.steps) steps.push_back(s.toJson());
        out["actionRules"].push_back(
            {text(r.actionId), text(toString(r.event)), text(r.fieldName), steps, r.sortOrder});
    }
    return out;
}
