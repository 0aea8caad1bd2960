/*
 * Chooses the connection a template update works on: the session that is already open, or a
 * connection to another file that this object owns and disposes. Construction passes failures on
 * to the caller, while linkedCloudDbName() turns each of its own into an empty name.
 */
#include "application/templates/template_update_target.h"

#include "application/security/db_cipher_service.h"
#include "data/sqlite/sqlite_db.h"

TemplateUpdateTarget::TemplateUpdateTarget(const DbSession& openSession, const QString& path, const QString& name,
                                           const Opener& opener)
    : m_openSession(openSession) {
    if (path == openSession.path()) return;
    std::shared_ptr<SqliteDb> db = opener ? opener(path) : openSqlite(path);
    try {
        m_session.emplace(path, readSchemaVersion(*db), db, name);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be disposed here.
        db->dispose();
        throw;
    }
}

TemplateUpdateTarget::~TemplateUpdateTarget() { close(); }

void TemplateUpdateTarget::close() {
    // The isDisposed() test lets an explicit close() be followed by the destructor without a
    // second dispose.
    if (m_session && m_session->db() && !m_session->db()->isDisposed()) m_session->db()->dispose();
}

std::shared_ptr<SqliteDb> TemplateUpdateTarget::openSqlite(const QString& path) {
    return DbCipherService().isEncryptedPath(path) ? SqliteDb::openEncrypted(path) : SqliteDb::open(path);
}

int TemplateUpdateTarget::readSchemaVersion(SqliteDb& db) {
    const SqlRows rows =
        db.connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key='schema_version' LIMIT 1;"));
    if (rows.empty() || rows.front().size() == 0) return 1;
    bool ok = false;
    // Text "12" gives 12, while "1.5" fails the conversion and gives 1.
    const int value = rows.front().at(0).toText().toInt(&ok, 10);
    return ok ? value : 1;
}

QString TemplateUpdateTarget::linkedCloudDbName(const QString& path, const Opener& opener) {
    std::shared_ptr<SqliteDb> db;
    QString name;
    try {
        db = opener ? opener(path) : openSqlite(path);
        const SqlRows rows =
            db->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key='cloud_db_name' LIMIT 1;"));
        if (!rows.empty() && rows.front().size() > 0 && !rows.front().at(0).isNull()) {
            name = rows.front().at(0).toText().trimmed();
        }
    } catch (...) {
        name.clear();
    }
    // Still null when the opening itself threw, and then there is nothing to dispose.
    if (db) {
        try {
            db->dispose();
        } catch (...) {
            // A connection that fails to close leaves the answer as it is.
        }
    }
    return name;
}
