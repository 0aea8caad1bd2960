#pragma once

#include "application/db/db_session.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SqliteDb;

// The database a template structure update works on, as a session: the
// app's open session when the target is its file, otherwise a temporary
// session over a connection of its own to the target file. The temporary
// connection is closed by close() or, at the latest, when this object goes,
// on every path; the open session is never closed here.
class TemplateUpdateTarget {
public:
    // Opens a database file for reading and writing. Replaceable so that a
    // caller can watch the connections it makes.
    using Opener = std::function<std::shared_ptr<SqliteDb>(const QString& path)>;

    // The session for `path`: `openSession` itself when its path equals
    // `path` (exact text), else a temporary session named `name` over a
    // connection made by `opener` (openSqlite() when empty), with the
    // schema version read by readSchemaVersion(). A failure after the
    // connection was opened closes it again before it is raised.
    TemplateUpdateTarget(const DbSession& openSession, const QString& path, const QString& name,
                         const Opener& opener = {});
    ~TemplateUpdateTarget();
    TemplateUpdateTarget(const TemplateUpdateTarget&) = delete;
    TemplateUpdateTarget& operator=(const TemplateUpdateTarget&) = delete;

    const DbSession& session() const { return m_session ? *m_session : m_openSession; }
    bool isTemporary() const { return m_session.has_value(); }
    // Closes the temporary connection, when there is one and it is open.
    void close();

    // An encrypted file (".bq") under the application's key, any other as
    // plain SQLite.
    static std::shared_ptr<SqliteDb> openSqlite(const QString& path);
    // app_meta's schema_version as an integer; 1 without the row or when its
    // text is no integer.
    static int readSchemaVersion(SqliteDb& db);
    // The trimmed cloud_db_name of app_meta, read over a connection of its
    // own (made by `opener`, openSqlite() when empty) that is closed again
    // at once, also when the file is the open database. Empty when the file
    // is not linked: no row, no value, a blank value, or any failure, the
    // opening included.
    static QString linkedCloudDbName(const QString& path, const Opener& opener = {});

private:
    DbSession m_openSession;
    std::optional<DbSession> m_session;
};
