#include "application/cloud/cloud_booking_conflicts.h"

#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/resource_booking/diagnostic_violation_lines.h"
#include "application/resource_booking/resource_booking_diagnostics.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/db_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sql_quote.h"

#include <QSet>

namespace {

// The record id as the change names it: a whole number stays one, so that
// it meets an integer key.
SqlValue idValue(const nlohmann::ordered_json& id) {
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
    if (!rules.hasSchema()) return found;
    const MetaRegistry registry = MetaRepo(db).loadRegistry();
    ResourceBookingValidationService service(rules);
    QSet<QString> seenRecords;
    QSet<QString> seenViolations;
    for (const Json* change : changes) {
        if (!change || !change->is_object()) continue;
        if (CloudSyncJson::has(*change, "op") && CloudSyncJson::textAt(*change, "op") == QLatin1String("delete"))
            continue;
        const QString table = CloudSyncJson::textAt(*change, "table");
        const auto entity = std::find_if(registry.cbegin(), registry.cend(),
                                         [&table](const EntityMeta& meta) { return meta.tableName == table; });
        if (entity == registry.cend() || !ResourceRuleRepo::isSafeIdent(entity->tableName) ||
            !ResourceRuleRepo::isSafeIdent(entity->primaryKey))
            continue;
        const SqlValue id = idValue(change->contains("id") ? change->at("id") : Json());
        if (seenRecords.contains(table + QChar(0) + id.toText())) continue;
        seenRecords.insert(table + QChar(0) + id.toText());
        const SqlRows rows = db.rawQuery(QStringLiteral("SELECT * FROM ") + quoteIdentifier(entity->tableName) +
                                             QStringLiteral(" WHERE ") + quoteIdentifier(entity->primaryKey) +
                                             QStringLiteral(" = ? LIMIT 1"),
                                         {id});
        if (rows.empty()) continue;
        const SqlValue storedId = rows.front().value(entity->primaryKey);
        const ResourceBookingValidationResult result =
            service.validateRecordChange(entity->entityKey, rows.front(), storedId, registry);
        for (const ResourceBookingViolation& violation : result.violations) {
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
    for (const DiagnosticViolationLine& line :
         DiagnosticViolationLines(db, registry, rules, languageCode).violationLines(violations))
        texts.append(line.text);
    return texts;
}
