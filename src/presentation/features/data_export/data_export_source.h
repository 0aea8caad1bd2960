#pragma once

#include "domain/meta/meta_registry.h"

#include <QString>

#include <functional>

// What the data export needs of the open database and the entity browser,
// taken when the export starts.
struct DataExportSource {
    // The file of the open database.
    QString dbPath;
    // The database's display name; empty when it has none.
    QString displayName;
    // The browser's entity registry.
    MetaRegistry registry;
    // The browser's active entity; empty when there is none.
    QString activeEntityKey;
    // The user's documents folder (for "exports" when the platform has no
    // save dialog); the platform's when empty.
    std::function<QString()> documentsFolder;
};
