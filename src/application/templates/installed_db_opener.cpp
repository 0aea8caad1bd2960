#include "application/templates/installed_db_opener.h"

#include "application/db/db_bootstrapper.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/security/db_cipher_service.h"
#include "application/templates/template_update_target.h"
#include "data/sqlite/sqlite_db.h"

#include <exception>
#include <optional>

QCoro::Task<bool> InstalledDbOpener::open(DbSessionProvider* sessions, QString path, QString name) {
    DbBootstrapper::validateBrelloquinDb(path);
    std::shared_ptr<SqliteDb> db = DbCipherService().openAuto(path);
    std::exception_ptr failure;
    int schemaVersion = 1;
    try {
        schemaVersion = TemplateUpdateTarget::readSchemaVersion(*db);
    } catch (...) {
        failure = std::current_exception();
    }
    // What the user has open over the previous database is left first.
    const std::optional<QString> title = name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name);
    DbSessionProvider::Replacement replaced;
    if (!failure) {
        try {
            // Made before the co_await: a temporary inside a co_await expression
            // is destroyed twice by some compilers.
            QCoro::Task<DbSessionProvider::Replacement> replacing =
                sessions->replaceOpen(std::make_shared<const DbSession>(path, schemaVersion, db, title));
            replaced = co_await std::move(replacing);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure || !replaced.done) {
        // Never published: nobody else holds this connection.
        db->dispose();
        if (failure) std::rethrow_exception(failure);
        co_return false;
    }
    // Open; the previous database's handle is gone whatever its close said.
    if (replaced.closeFailure) std::rethrow_exception(replaced.closeFailure);
    co_return true;
}
