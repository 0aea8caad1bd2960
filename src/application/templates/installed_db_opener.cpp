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
    std::optional<DbSessionLeave> left;
    if (!failure) {
        try {
            left = co_await sessions->leaveOpenWork();
            if (left) {
                if (const std::shared_ptr<const DbSession> previous = sessions->value()) co_await previous->close();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure || !left) {
        // Never published: nobody else holds this connection.
        db->dispose();
        if (failure) std::rethrow_exception(failure);
        co_return false;
    }
    const std::optional<QString> title = name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name);
    sessions->publish(std::make_shared<const DbSession>(path, schemaVersion, std::move(db), title), std::move(*left));
    co_return true;
}
