#pragma once

#include "domain/meta/meta_registry.h"

#include <QString>

#include <memory>
#include <optional>

class QWidget;

// What the top bar hands to the data export when "Export data to CSV" is
// chosen: the open database and, of the entity browser shown, its registry
// and the key of its active entity.
struct DataExportSource {
    QString databasePath;
    std::optional<QString> displayName;  // the catalogue's name, none when empty
    std::shared_ptr<const MetaRegistry> registry;  // never null
    std::optional<QString> activeEntityKey;
};
