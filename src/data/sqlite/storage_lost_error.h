#pragma once

#include "core/errors/app_exception.h"

// A connection whose file could not be opened again after a storage fault:
// it is closed for good, and nothing more was changed in the file. Users see
// StorageErrorMessages::databaseClosedUnreadable (errorText).
class StorageLostError : public StateError {
public:
    StorageLostError()
        : StateError(QStringLiteral("The database file could not be read, so the database was closed. "
                                    "Nothing was changed.")) {}
};
