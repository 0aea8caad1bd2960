#pragma once

#include <QString>

#include <optional>

// The modal dialogs the database gate asks through. Each call returns when
// its dialog has closed; dismissing a dialog counts as cancelling. The page
// supplies the real dialogs, tests answer in their place.
class DbGateDialogs {
public:
    virtual ~DbGateDialogs() = default;

    // The open dialog for a database file ("bq", "db", "sqlite",
    // "sqlite3"); none when no file was chosen.
    virtual std::optional<QString> pickDatabaseFile() = 0;

    struct SaveLocation {
        std::optional<QString> path;  // none when cancelled
        bool unavailable = false;     // the platform has no save dialog
    };
    // The save dialog for an exported database ("bq"), offering the name.
    virtual SaveLocation pickExportTarget(const QString& suggestedName) = 0;

    // The name dialog of a new or renamed database, filled with `initial`;
    // the field's text as typed, or none when cancelled.
    virtual std::optional<QString> askName(const QString& initial, bool isRename) = 0;

    // The question before deleting a database without a cloud link: true
    // only for "Delete".
    virtual bool askDeleteLocal(const QString& name) = 0;

    // The last confirmation before deleting from the device, the cloud or
    // both: true only for "Confirm delete".
    virtual bool confirmDeleteFinal(const QString& name, bool cloud, bool device) = 0;
};
