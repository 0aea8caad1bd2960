#pragma once

#include "domain/meta/field_filter.h"

#include <QList>
#include <QString>

#include <optional>

// How conditions combine; stored as "and" and "or".
enum class FilterGroupOp { And, Or };

QString storedName(FilterGroupOp op);
// "or" gives Or; any other text (none included) gives And.
FilterGroupOp filterGroupOpFromString(const QString& text);
// "FilterGroupOp.or": for messages and logs, never stored.
QString toString(FilterGroupOp op);

// Conditions joined by and or by or. Stored as {"op": ..., "items": [...]}; a
// lone filter object is also accepted and read as an and-group of it. A group
// joined by or is evaluated by its users as several queries whose results
// are united.
struct FilterGroup {
    FilterGroupOp op = FilterGroupOp::And;
    // Never empty when decoded from storage.
    QList<FilterSpec> items;

    static FilterGroup fromSpec(const FilterSpec& condition) { return {FilterGroupOp::And, {condition}}; }

    MetaJson::Json toJson() const;
    // The group form needs an "items" array; its elements that do not read as
    // filters are skipped, and a group left without items is none. An object
    // without an "items" array is read as one filter and wrapped by fromSpec.
    static std::optional<FilterGroup> fromJson(const MetaJson::Json& json);

    bool operator==(const FilterGroup&) const = default;
};
