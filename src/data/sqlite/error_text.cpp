#include "data/sqlite/error_text.h"

#include "core/errors/app_exception.h"
#include "core/errors/storage_error_messages.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/storage_lost_error.h"

QString errorText(const std::exception& error) {
    if (const auto* sqlite = dynamic_cast<const SqliteException*>(&error)) return sqlite->userMessage();
    if (dynamic_cast<const StorageLostError*>(&error))
        return StorageErrorMessages::current().databaseClosedUnreadable();
    if (const auto* app = dynamic_cast<const AppException*>(&error)) return app->message();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return StorageErrorMessages::current().unknownFailure();
    }
}
