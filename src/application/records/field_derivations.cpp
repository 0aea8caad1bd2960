/*
 * Works out what an edit of one field does to other fields of the same record. Cross filters ask
 * the repository which A a B belongs to, auto-fill rules compute a date or read a field through a
 * key, and the update stamps come from the action step executor. The three derivations do not call
 * one another, so a value derived by one reaches another only if the caller merges it into the
 * record in between.
 */
#include "application/records/field_derivations.h"

#include "application/actions/meta_action_step_executor.h"
#include "core/utils/temporal_value.h"
#include "data/repositories/entity_repo.h"
#include "domain/meta/entity_meta.h"

// The field names are appended to the translated pieces, never placed by
// the translation, so a name cannot be taken for a placeholder.

QString FieldDerivations::fieldUpdatedNotice(const QString& fieldA, const QString& fieldB) {
    // The closing quote of the first name opens the second translated piece, so a translation has
    // to keep it.
    return tr("Field \"") + fieldA + tr("\" was automatically updated from selected \"") + fieldB +
           QStringLiteral("\".");
}

QString FieldDerivations::fieldResetNotice(const QString& fieldB, const QString& fieldA) {
    return tr("Field \"") + fieldB + tr("\" was reset: it does not match selected \"") + fieldA + QStringLiteral("\".");
}

// Suppose B's record belongs to A 3 while the form holds A 5: after an edit of B, A becomes 3;
// after an edit of A, B is cleared. When the resolver finds no A, nothing changes either way.
FieldDerivations::CrossFilterChanges FieldDerivations::crossFilters(EntityRepo& repo, const EntityMeta& entity,
                                                                    const QString& field, const SqlRow& record) {
    CrossFilterChanges out;
    for (const CrossFilterGroup& group : entity.crossFilters) {
        // Both names are used below as plain fields of the record, which a dotted path is not.
        if (group.fieldA.contains(QLatin1Char('.')) || group.fieldB.contains(QLatin1Char('.'))) continue;
        const SqlValue& a = record.value(group.fieldA);
        const SqlValue& b = record.value(group.fieldB);
        if (field == group.fieldB && !b.isNull()) {
            const SqlValue resolved = repo.resolveBToA(group.resolver, b);
            if (!resolved.isNull() && resolved != a) {
                out.changes.set(group.fieldA, resolved);
                out.notices.append(fieldUpdatedNotice(group.fieldA, group.fieldB));
            }
        }
        // Emptying A leaves B as it is; only a filled A can contradict it.
        if (field == group.fieldA && !a.isNull() && !b.isNull()) {
            const SqlValue resolved = repo.resolveBToA(group.resolver, b);
            if (!resolved.isNull() && resolved != a) {
                out.changes.set(group.fieldB, SqlValue());
                out.notices.append(fieldResetNotice(group.fieldB, group.fieldA));
            }
        }
    }
    return out;
}

// Each rule tests and reads the record as passed, so a target filled by an earlier rule still
// counts as empty for a later onlyIfEmpty rule.
SqlRow FieldDerivations::autoFill(EntityRepo& repo, const EntityMeta& entity, const QString& field,
                                  const SqlRow& record) {
    SqlRow out;
    for (const AutoFillRule& rule : entity.autoFills) {
        if (rule.triggerField != field) continue;
        if (rule.onlyIfEmpty && !isEmptyActionValue(record.value(rule.targetField))) continue;
        SqlValue value;
        // The trigger only starts this kind of rule; the date comes from the source field. A
        // source of 1 March gives the last day of February in the next year.
        if (rule.kind == AutoFillKind::DatePlusYearMinusDay) {
            if (!rule.sourceField) continue;
            const auto date = MetaActionStepExecutor::datePlusYearMinusDay(record.value(*rule.sourceField));
            if (!date) continue;
            value = SqlValue(*date);
        } else {
            const SqlValue& trigger = record.value(rule.triggerField);
            // A cleared trigger derives nothing, so the target keeps what it had.
            if (trigger.isNull() || !rule.lookupEntity || !rule.lookupField) continue;
            value = repo.getFieldValue(*rule.lookupEntity, trigger, *rule.lookupField);
            if (value.isNull()) continue;
        }
        if (entity.hasField(rule.targetField) && entity.field(rule.targetField).type == FieldType::DatetimeTz) {
            const auto normalized = normalizeDateTimeTzStorage(value.toVariant());
            // A value that cannot be normalised clears the target, unlike the cases above, which
            // leave it out of the changes.
            value = normalized ? SqlValue(*normalized) : SqlValue();
        }
        out.set(rule.targetField, value);
    }
    return out;
}

// Takes neither record nor field: every name in the list is stamped, whatever was edited.
SqlRow FieldDerivations::autoNowOnUpdate(const EntityMeta& entity) {
    SqlRow out;
    for (const QString& name : entity.autoNowOnUpdate)
        out.set(name, MetaActionStepExecutor::autoNowStamp(entity, name));
    return out;
}
