#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>

class EntityRepo;
struct EntityMeta;

// Keeps two lookups that point at each other consistent, as a one-to-one
// link, after the lookup `field` of one record changed from `oldValue` to
// `newValue`: the target record it left forgets the record (when its back
// field is nullable), the record that the new target pointed back to loses
// its link (when the edited field is nullable), and the new target points
// back to the record. Writes go through EntityRepo::update (cloud write
// block, record rules, change log); a target that does not exist changes
// nothing. Errors reach the caller.
class OneToOneLookupSync {
public:
    static void apply(EntityRepo& repo, const EntityMeta& entity, const SqlValue& recordId, const QString& field,
                      const SqlValue& oldValue, const SqlValue& newValue);
};
