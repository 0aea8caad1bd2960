#pragma once

#include <QStringList>

// What a template structure update would do to one database in one mode,
// decided before anything is written. Made only by
// TemplateUpdateService::preview.
struct TemplateUpdatePreview {
    // True exactly when `errors` is empty.
    bool canApply = false;
    // The database's template family equals the package's (in either mode).
    bool familyMatches = false;

    int tablesToCreate = 0;
    int columnsToAdd = 0;
    int indexesToCreate = 0;
    int metaRowsToWrite = 0;
    // Seed rows left out because the record under their key is kept.
    int seedRowsSkipped = 0;
    int extraTables = 0;
    int extraColumns = 0;

    // The blockers, in the order the checks run.
    QStringList errors;
    // The notes that never block, in the order the checks run.
    QStringList warnings;
};
