/*
 * Checks records after a sync pass against the resource rules and words the violations for the
 * user. check reads each written record as it is stored now and runs it through the validation
 * service, gathering distinct violations. takeTexts works on the violations the sync service has
 * stored up, and builds one sentence from each with labels looked up in the database. The two meet
 * only through that service and share no state here.
 */
#include "application/cloud/cloud_booking_conflicts.h"

#include "application/calendar/record_display_resolver.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/resource_booking/diagnostic_violation_lines.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_fields.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/db_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sql_quote.h"

#include <QSet>

namespace {

// The record id as the change names it: a whole number stays one, so that
// it meets an integer key.
SqlValue idValue(const nlohmann::ordered_json& id) {
    // Digits sent as text are converted as well: "42" is bound as the integer 42, while "a-42"
    // stays text.
    if (id.is_number_integer()) return SqlValue(id.get<qint64>());
    const QString text = CloudSyncJson::text(id);
    bool whole = false;
    const qint64 number = text.toLongLong(&whole);
    return whole ? SqlValue(number) : SqlValue(text);
}

}  // namespace

QList<ResourceBookingViolation> CloudBookingConflicts::check(DbExecutor& db, const QList<const Json*>& changes) {
    QList<ResourceBookingViolation> found;
    if (changes.isEmpty()) return found;
    ResourceRuleRepo rules(db);
    // The cheap exits come first, so a pass without changes or a database without the rule tables
    // never loads the registry.
    if (!rules.hasSchema()) return found;
    const MetaRegistry registry = MetaRepo(db).loadRegistry();
    ResourceBookingValidationService service(rules);
    QSet<QString> seenRecords;
    QSet<QString> seenViolations;
    for (const Json* change : changes) {
        if (!change || !change->is_object()) continue;
        // A change without "op" is treated as a write and checked.
        if (CloudSyncJson::has(*change, "op") && CloudSyncJson::textAt(*change, "op") == QLatin1String("delete"))
            continue;
        const QString table = CloudSyncJson::textAt(*change, "table");
        const auto entity = std::find_if(registry.cbegin(), registry.cend(),
                                         [&table](const EntityMeta& meta) { return meta.tableName == table; });
        // Table and key names become part of the SQL text, where they cannot be bound as values,
        // so both must pass the identifier check before they are quoted below.
        if (entity == registry.cend() || !ResourceRuleRepo::isSafeIdent(entity->tableName) ||
            !ResourceRuleRepo::isSafeIdent(entity->primaryKey))
            continue;
        const SqlValue id = idValue(change->contains("id") ? change->at("id") : Json());
        // The zero character separates table and id, so table "a" with id "b1" and table "ab" with
        // id "1" stay different. The stored row is what gets checked, so a second change to the
        // same record would add nothing.
        if (seenRecords.contains(table + QChar(0) + id.toText())) continue;
        seenRecords.insert(table + QChar(0) + id.toText());
        const SqlRows rows = db.rawQuery(QStringLiteral("SELECT * FROM ") + quoteIdentifier(entity->tableName) +
                                             QStringLiteral(" WHERE ") + quoteIdentifier(entity->primaryKey) +
                                             QStringLiteral(" = ? LIMIT 1"),
                                         {id});
        if (rows.empty()) continue;
        // Takes the key from the row, so validation sees it with the type the database stores and
        // not the one the change carried.
        const SqlValue storedId = rows.front().value(entity->primaryKey);
        const ResourceBookingValidationResult result =
            service.validateRecordChange(entity->entityKey, rows.front(), storedId, registry);
        for (const ResourceBookingViolation& violation : result.violations) {
            // This set spans all records of the call: when two records lead to violations with the
            // same key, the first one found is kept.
            const QString key = ResourceBookingDiagnostics::diagnosticViolationKey(violation);
            if (seenViolations.contains(key)) continue;
            seenViolations.insert(key);
            found.append(violation);
        }
    }
    return found;
}

QStringList CloudBookingConflicts::takeTexts(CloudSyncService& service, const QString& languageCode) {
    const QList<ResourceBookingViolation> violations = service.takeBookingConflicts();
    QStringList texts;
    if (violations.isEmpty()) return texts;
    DbExecutor& db = service.db();
    const MetaRegistry registry = MetaRepo(db).loadRegistry();
    const QList<ResourceRuleMeta> rules = ResourceRuleRepo(db).listRules();
    DiagnosticViolationLines lines(db, registry, rules, languageCode);
    RecordDisplayResolver resolver(db, registry, languageCode);
    // Violations beyond kMaxLines get no sentence, although they have been taken from the service.
    for (const ResourceBookingViolation& violation : violations.mid(0, DiagnosticViolationLines::kMaxLines)) {
        const auto entity = registry.constFind(violation.entityKey);
        // An entity missing from the registry gives a null pointer, and bookingName then names its
        // records by id.
        const EntityMeta* meta = entity == registry.constEnd() ? nullptr : &*entity;
        const QString booking = bookingName(lines, resolver, meta, violation.recordId);
        const QString table = ResourceRuleFields::tableTitle(registry, violation.entityKey);
        QStringList others;
        for (const SqlValue& id : violation.conflictingRecordIds)
            others << bookingName(lines, resolver, meta, id);
        // With no other record to name, the sentence tells only which rule is broken and leaves
        // the resource out.
        if (others.isEmpty()) {
            texts.append(tr("%1 in “%2” breaks the rule “%3”.").arg(booking, table, violation.ruleName));
            continue;
        }
        // The texts go into one arg call, which fills all places in a single pass; with chained
        // calls, a label containing "%1" would be taken for a place to fill.
        texts.append(tr("%1 in “%2” and %3 take “%4” at the same time (rule “%5”).")
                         .arg(booking, table, others.join(QStringLiteral(", ")),
                              lines.resourceText(resolver, violation), violation.ruleName));
    }
    return texts;
}

QString CloudBookingConflicts::bookingName(DiagnosticViolationLines& lines, RecordDisplayResolver& resolver,
                                           const EntityMeta* entity, const SqlValue& recordId) {
    QString label;
    // The key field is the label the tables show; the id is none.
    if (entity && entity->hasField(entity->keyField) && entity->keyField != entity->primaryKey) {
        // A record that cannot be found leaves the label empty and is named by its id below.
        if (const std::optional<SqlRow> row = lines.rowById(*entity, recordId))
            label = resolver.resolveFields({entity->keyField}, *entity, *row).value(entity->keyField).trimmed();
    }
    // A label equal to the id tells nothing more, so id 17 labelled "17" becomes "record 17" and
    // not a quoted "17".
    if (label.isEmpty() || label == recordId.toText()) return tr("record %1").arg(recordId.toText());
    return tr("“%1”").arg(label);
}
