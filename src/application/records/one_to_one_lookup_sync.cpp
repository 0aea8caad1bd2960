/*
 * Brings both sides of a mutual lookup back in step with at most three updates of one column each.
 * It first looks up the edited field and then the target's lookup back to the entity; when either
 * is missing, nothing is written. It opens no transaction itself, so a caller that wants all the
 * updates or none must provide one.
 */
#include "application/records/one_to_one_lookup_sync.h"

#include "data/repositories/entity_repo.h"
#include "domain/meta/entity_meta.h"

namespace {

bool isNullable(const EntityMeta& entity, const QString& name) {
    return entity.hasField(name) && entity.field(name).isNullable;
}

SqlRow single(const QString& name, SqlValue value) {
    SqlRow row;
    row.set(name, std::move(value));
    return row;
}

}  // namespace

void OneToOneLookupSync::apply(EntityRepo& repo, const EntityMeta& entity, const SqlValue& recordId,
                               const QString& field, const SqlValue& oldValue, const SqlValue& newValue) {
    const LookupFieldMeta* lookup = nullptr;
    for (const LookupFieldMeta& l : entity.lookups) {
        if (l.fieldName == field) {
            lookup = &l;
            break;
        }
    }
    if (!lookup) return;
    const auto targetIt = repo.registry().constFind(lookup->lookupEntity);
    if (targetIt == repo.registry().constEnd()) return;
    const EntityMeta& target = *targetIt;
    const LookupFieldMeta* back = nullptr;
    // The first lookup back to the entity wins; further ones to the same entity are left alone.
    for (const LookupFieldMeta& l : target.lookups) {
        if (l.lookupEntity == entity.entityKey) {
            back = &l;
            break;
        }
    }
    if (!back) return;
    const QString backField = back->fieldName;

    if (!oldValue.isNull() && oldValue != newValue && isNullable(target, backField))
        repo.update(target.entityKey, oldValue, single(backField, SqlValue()));
    if (newValue.isNull()) return;
    if (const std::optional<SqlRow> newTarget = repo.getById(target.entityKey, newValue)) {
        // With A2 linked to B2, moving A1 from B1 to B2 clears B1's back field, then A2's lookup,
        // and finally points B2 at A1.
        const SqlValue& linked = newTarget->value(backField);
        if (!linked.isNull() && linked.toText() != recordId.toText() && isNullable(entity, field))
            repo.update(entity.entityKey, linked, single(field, SqlValue()));
    }
    repo.update(target.entityKey, newValue, single(backField, recordId));
}
