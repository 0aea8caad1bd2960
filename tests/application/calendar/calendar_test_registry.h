/*
 * Builds field, lookup and entity metadata in memory, so that a test can fill a registry without
 * reading definitions from a database.
 */
#pragma once

#include "domain/meta/meta_registry.h"

#include <QString>

#include <initializer_list>

// Small builders of the metadata the calendar tests read.
namespace calendar_test {

inline FieldMeta field(const QString& name, FieldType type = FieldType::Text, const QString& label = {},
                       bool hidden = false) {
    FieldMeta f;
    f.name = name;
    // An empty label becomes the upper-case name, so "city" is shown as "CITY".
    f.label = label.isEmpty() ? name.toUpper() : label;
    f.type = type;
    f.isHidden = hidden;
    return f;
}

inline LookupFieldMeta lookup(const QString& fieldName, const QString& target, const QString& labelField) {
    return LookupFieldMeta{fieldName, target, labelField, std::nullopt, false};
}

inline EntityMeta entity(const QString& key, std::initializer_list<FieldMeta> fields,
                         std::initializer_list<LookupFieldMeta> lookups = {}, const QString& table = {}) {
    EntityMeta e;
    e.entityKey = key;
    e.tableName = table.isEmpty() ? key : table;
    e.title = key;
    e.primaryKey = QStringLiteral("id");
    e.keyField = QStringLiteral("id");
    // The id field is added first, ahead of the caller's list, because primaryKey and keyField
    // name it; a caller that also passes "id" would get it twice.
    e.fields.append(field(QStringLiteral("id"), FieldType::Int));
    e.fields.append(fields);
    e.lookups.append(lookups);
    return e;
}

}  // namespace calendar_test
