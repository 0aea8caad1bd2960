#include "application/security/diagnostic_copy.h"

#include "application/security/db_cipher_service.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoro/QCoroFuture>

#include <exception>
#include <memory>

namespace {

// Opens, runs `body` and disposes on every path.
template <typename Body>
void withConnection(const QString& path, bool readOnly, Body body) {
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path, readOnly);
    try {
        body(*db);
    } catch (...) {
        db->dispose();
        throw;
    }
    db->dispose();
}

}  // namespace

void DiagnosticCopy::writeNow(const QString& dbPath, const QString& targetPath) {
    const DbCipherService cipher;
    try {
        withConnection(dbPath, false, [&](SqliteDb& db) {
            // A reader that holds an old snapshot is not waited for long.
            db.connection()->execute(QStringLiteral("PRAGMA busy_timeout = 100;"));
            cipher.checkpoint(db);
        });
    } catch (const std::exception&) {
        // The copy below reads the log as well; a checkpoint kept from
        // completing loses nothing.
    }
    withConnection(dbPath, true, [&](SqliteDb& db) { cipher.exportPlaintextCopy(db, targetPath); });
}

QCoro::Task<> DiagnosticCopy::write(QString dbPath, QString targetPath) {
    QFuture<std::exception_ptr> done = CipherWork::run([dbPath, targetPath]() -> std::exception_ptr {
        try {
            writeNow(dbPath, targetPath);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr failure = co_await done;
    if (failure) std::rethrow_exception(failure);
}
