/*
 * Answers the choices of the rule and resource dialogs from the table metadata handed in, without
 * touching the database or keeping state. The field lists are built by one filter that walks an
 * entity's fields in their own order, and the resource list falls back on that filter when no
 * lookup fits.
 */
#include "application/resource_booking/resource_rule_fields.h"

#include <QSet>

#include <algorithm>

namespace {

QList<FieldMeta> ruleFieldsOfTypes(const EntityMeta& entity, std::initializer_list<FieldType> types) {
    QList<FieldMeta> out;
    for (const FieldMeta& field : entity.fields) {
        if (std::find(types.begin(), types.end(), field.type) != types.end()) out.append(field);
    }
    return out;
}

}  // namespace

QList<FieldMeta> ResourceRuleFields::dateFields(const EntityMeta& entity) {
    return ruleFieldsOfTypes(entity, {FieldType::Date, FieldType::Datetime, FieldType::DatetimeTz});
}

QList<FieldMeta> ResourceRuleFields::numericFields(const EntityMeta& entity) {
    return ruleFieldsOfTypes(entity, {FieldType::Int, FieldType::Real});
}

QList<FieldMeta> ResourceRuleFields::resourceFieldsFor(const EntityMeta& ruleEntity, const QString& resourceEntityKey) {
    // Names are collected first and the fields walked second, so the result keeps field order and
    // lists a field once even if two lookups name it.
    QSet<QString> lookupFields;
    for (const LookupFieldMeta& lookup : ruleEntity.lookups) {
        if (lookup.lookupEntity == resourceEntityKey) lookupFields.insert(lookup.fieldName);
    }
    QList<FieldMeta> out;
    for (const FieldMeta& field : ruleEntity.fields) {
        if (lookupFields.contains(field.name)) out.append(field);
    }
    if (out.isEmpty()) out = ruleFieldsOfTypes(ruleEntity, {FieldType::Int});
    return out;
}

QList<ResourceRuleFields::Table> ResourceRuleFields::tablesByTitle(const MetaRegistry& registry) {
    // The sort is stable, so tables of equal title stay in the order the registry yields them.
    QList<Table> out;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it) out.append({it.key(), it->title});
    // QString's operator< compares UTF-16 code units, with no locale.
    std::stable_sort(out.begin(), out.end(), [](const Table& a, const Table& b) { return a.title < b.title; });
    return out;
}

ResourceRuleFields::Capacity ResourceRuleFields::readCapacity(const QString& text) {
    const QString trimmed = text.trimmed();
    // Blank text is readable without a value: " 12 " gives 12 and "-3" gives -3, while "1.5" or a
    // number beyond 64 bits is unreadable.
    if (trimmed.isEmpty()) return {};
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok) return {false, std::nullopt};
    return {true, value};
}

bool ResourceRuleFields::containsName(const QList<FieldMeta>& fields, const std::optional<QString>& name) {
    if (!name) return false;
    return std::any_of(fields.begin(), fields.end(), [&](const FieldMeta& f) { return f.name == *name; });
}

QString ResourceRuleFields::tableTitle(const MetaRegistry& registry, const QString& entityKey) {
    const auto it = registry.constFind(entityKey);
    return it == registry.constEnd() ? entityKey : it->title;
}
