/*
 * Runs an import job in one transaction and builds the callbacks through which a job reserves
 * cloud ids and has rows checked against the edit and resource rules. An empty callback means that
 * the check or reservation does not apply. The callbacks for cloud ids and updates hold on to the
 * repository without owning it, so it must outlive every job that uses them.
 */
#include "application/import/csv_import_service.h"

#include "application/resource_booking/resource_booking_table.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/repositories/entity_repo.h"

std::optional<CsvImportResult> CsvImportService::refusedMapping(const CsvImportMapping& mapping,
                                                                const CsvImportMessages& messages) {
    if (!mapping.isEmpty()) return std::nullopt;
    CsvImportResult result;
    result.errors.append(messages.noMappedFields());
    return result;
}

CsvImportResult CsvImportService::importCsv(DbExecutor& db, const CsvImportMapping& mapping,
                                            std::shared_ptr<const CsvImportMessages> messages, const EntityMeta& entity,
                                            CsvImportMode mode, const CsvRows& rows,
                                            CsvImportJob::UpdateCheck updateCheck,
                                            CsvImportJob::CloudIdReserve cloudIds) const {
    // This test comes first because it reads `messages`, which the next statement moves into the
    // job. The pointer must not be null.
    if (auto refused = refusedMapping(mapping, *messages)) return *refused;
    // The options end with the cloud ids; no row check is handed over, so an import started here
    // does not consult the resource rules.
    CsvImportJob job(db, {mapping, std::move(messages), entity, mode, std::move(updateCheck), std::move(cloudIds)});
    return job.runInTransaction(rows);
}

CsvImportJob::CloudIdReserve CsvImportService::cloudIdsFor(EntityRepo& repo) {
    // The write block is tested once, when the callback is built, and not again for each
    // reservation.
    const std::optional<QString> cloudDbName = repo.ensureCloudWritable();
    if (!cloudDbName) return {};
    EntityRepoCloudIds* source = &repo.cloudIdSource();
    return [source, cloudDbName](int count) {
        // A reservation that yields nothing reaches the job as an empty list.
        return source->reserveCloudIds(cloudDbName, count).value_or(QList<qint64>());
    };
}

CsvImportJob::UpdateCheck CsvImportService::updateCheckFor(EntityRepo& repo, const QString& entityKey,
                                                           CsvImportRulePolicy policy) {
    if (policy == CsvImportRulePolicy::hard) return {};
    // The decision rests on the record id and the changed field names; the two rows are ignored.
    // The entity key is copied because the callback outlives this call.
    return [&repo, entityKey](const SqlValue& recordId, const SqlRow&, const SqlRow&, const QStringList& changed) {
        return repo.checkRecordUpdateBlocked(entityKey, recordId, changed);
    };
}

CsvImportJob::RowCheck CsvImportService::bookingCheckFor(EntityRepo& repo, const EntityMeta& meta,
                                                         CsvImportRulePolicy policy,
                                                         std::shared_ptr<const CsvImportMessages> messages) {
    if (policy == CsvImportRulePolicy::hard) return {};
    DbExecutor& db = repo.executor();
    ResourceRuleRepo rules(db);
    if (!rules.hasSchema()) return {};
    // What every row's check needs, read once for the import.
    struct Check {
        MetaRegistry registry;
        QList<ResourceRuleMeta> rules;
        std::unique_ptr<ResourceBookingTable> table;
    };
    // The state is shared because it must live on in the returned callback after this function
    // ends; copies of the callback use the same table and rules.
    auto check = std::make_shared<Check>();
    check->rules = rules.listRulesForEntity(meta.entityKey);
    if (check->rules.isEmpty()) return {};
    // The registry is copied first and the entity then looked up in that copy, so the iterator
    // points into data the check itself owns. An entity unknown to the registry gets no check.
    check->registry = repo.registry();
    const auto entity = check->registry.constFind(meta.entityKey);
    if (entity == check->registry.constEnd()) return {};
    check->table = std::make_unique<ResourceBookingTable>(db, *entity);
    return [check, messages](const std::optional<SqlValue>& recordId, const SqlRow* stored,
                             const SqlRow& values) -> std::optional<QString> {
        const SqlRow empty;
        // A row without a stored record is compared with an empty row in place of a null pointer.
        const ResourceBookingValidationResult result = ResourceBookingValidationService::checkRules(
            *check->table, check->rules, values, recordId, check->registry, stored ? stored : &empty);
        if (!result.hasBlockingViolations()) return std::nullopt;
        QStringList names;
        for (const ResourceBookingViolation& violation : result.violations) {
            // Violations that do not block are left out of the message; they do not refuse the row
            // either.
            if (!violation.blocking) continue;
            const EntityMeta& entity = check->table->entity();
            const QString label = entity.hasField(violation.resourceField) ? entity.field(violation.resourceField).label
                                                                           : violation.resourceField;
            const QString name = violation.ruleName + QStringLiteral(", ") + label;
            // One rule can be violated several times on the same field, for instance by several
            // bookings, but is named once. Rules A and B on a field labelled Room give "A, Room;
            // B, Room".
            if (!names.contains(name)) names.append(name);
        }
        return messages->resourceConflict(names.join(QStringLiteral("; ")));
    };
}
