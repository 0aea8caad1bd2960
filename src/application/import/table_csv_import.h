#pragma once

#include "application/import/csv_import_job.h"
#include "application/import/csv_import_types.h"
#include "domain/meta/entity_meta.h"

#include <memory>
#include <optional>

class EntityRepo;

// The CSV import into one table over the records' (main) connection, as a
// screen starts it: the job with the service's checks (the mapping, the
// cloud write block, the edit rules' update check under
// respectRestrictions), to be run chunk by chunk as a long write job or in
// one go.
class TableCsvImport {
public:
    // None for an empty mapping (its result in `refused`). Fails before
    // anything is written while the cloud write block is set.
    static std::unique_ptr<CsvImportJob> begin(EntityRepo& repo, const CsvImportMapping& mapping,
                                               std::shared_ptr<const CsvImportMessages> messages,
                                               const EntityMeta& meta, CsvImportMode mode, CsvImportRulePolicy policy,
                                               std::optional<CsvImportResult>& refused);
    // Every row in one transaction.
    static CsvImportResult runInOneGo(CsvImportJob& job, const CsvRows& rows);
};
