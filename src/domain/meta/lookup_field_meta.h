#pragma once

#include "domain/meta/filter_group.h"

#include <QString>

#include <optional>

// A field of an entity that holds the primary key of a record of another
// entity.
struct LookupFieldMeta {
    QString fieldName;
    // Key of the entity pointed to.
    QString lookupEntity;
    // What names the pointed-to record: a field, a dotted path through further
    // lookups, or several such paths separated by "|", tried in turn.
    QString labelField;
    // Restricts the records the picker offers.
    std::optional<FilterGroup> baseFilter;
    // The picker offers a search box.
    bool enableSearch = false;

    bool operator==(const LookupFieldMeta&) const = default;
};
