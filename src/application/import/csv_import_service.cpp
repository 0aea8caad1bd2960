#include "application/import/csv_import_service.h"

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
    if (auto refused = refusedMapping(mapping, *messages)) return *refused;
    CsvImportJob job(db, {mapping, std::move(messages), entity, mode, std::move(updateCheck), std::move(cloudIds)});
    return job.runInTransaction(rows);
}

CsvImportJob::CloudIdReserve CsvImportService::cloudIdsFor(EntityRepo& repo) {
    const std::optional<QString> cloudDbName = repo.ensureCloudWritable();
    if (!cloudDbName) return {};
    EntityRepoCloudIds* source = &repo.cloudIdSource();
    return [source, cloudDbName](int count) {
        return source->reserveCloudIds(cloudDbName, count).value_or(QList<qint64>());
    };
}

CsvImportJob::UpdateCheck CsvImportService::updateCheckFor(EntityRepo& repo, const QString& entityKey,
                                                           CsvImportRulePolicy policy) {
    if (policy == CsvImportRulePolicy::hard) return {};
    return [&repo, entityKey](const SqlValue& recordId, const SqlRow&, const SqlRow&, const QStringList& changed) {
        return repo.checkRecordUpdateBlocked(entityKey, recordId, changed);
    };
}
