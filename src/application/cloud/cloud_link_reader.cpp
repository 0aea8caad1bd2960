/*
 * Looks up and changes the rows of app_meta and sync_log that tie a database file to a cloud
 * database. Functions that take a path go through cloudLinkWithFile, which opens the file, runs a
 * lambda on it, closes it and turns an exception into the caller's fallback. Functions that take
 * an open SqliteDb leave it open. readName and readPendingCount share their queries with the
 * open-database functions, so both ways give the same answer for the same content. tableExists is
 * the one public function that lets a failed query reach its caller.
 */
#include "application/cloud/cloud_link_reader.h"

#include "application/security/db_cipher_service.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QFileInfo>

namespace {

std::optional<QString> cloudLinkNonBlank(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Opens the file when it exists and runs `read` on it, closing it on every
// path; `fallback` when it does not open or `read` fails.
template <typename T, typename Read>
T cloudLinkWithFile(const QString& path, const DbCipherMessages& messages, T fallback, Read read) {
    if (!QFileInfo(path).isFile()) return fallback;
    std::shared_ptr<SqliteDb> db;
    try {
        db = DbCipherService().openAuto(path, messages);
        // The result is taken while the connection is still open. If dispose() itself throws, that
        // result is lost and the fallback is returned.
        T result = read(*db);
        db->dispose();
        return result;
    } catch (...) {
        // db is still null when openAuto threw. A second failure while closing is swallowed, so
        // the caller still gets the fallback.
        if (db) {
            try {
                db->dispose();
            } catch (...) {
            }
        }
        return fallback;
    }
}

}  // namespace

CloudLinkReader::Identity CloudLinkReader::readIdentity(const QString& path, const DbCipherMessages& messages) {
    return cloudLinkWithFile(path, messages, Identity{}, [](SqliteDb& db) {
        const SqlRows rows = db.connection()->query(
            QStringLiteral("SELECT key, value FROM app_meta WHERE key IN ('cloud_db_name', 'cloud_instance_uid');"));
        Identity identity;
        bool nameSeen = false;
        bool uidSeen = false;
        for (const SqlRow& row : rows) {
            const QString key = row.value(QStringLiteral("key")).toText();
            const SqlValue& value = row.value(QStringLiteral("value"));
            const QString text = value.isNull() ? QString() : value.toText();
            // The first row of a key decides, even when its value is blank: the flag is set before
            // the value is looked at, so a later row cannot fill the gap.
            if (key == QLatin1String("cloud_db_name") && !nameSeen) {
                nameSeen = true;
                identity.name = cloudLinkNonBlank(text);
            } else if (key == QLatin1String("cloud_instance_uid") && !uidSeen) {
                uidSeen = true;
                identity.instanceUid = cloudLinkNonBlank(text);
            }
        }
        return identity;
    });
}

std::optional<QString> CloudLinkReader::readName(const QString& path, const DbCipherMessages& messages) {
    return cloudLinkWithFile(path, messages, std::optional<QString>(),
                             [](SqliteDb& db) { return readNameFromOpenDb(db); });
}

std::optional<QString> CloudLinkReader::_readKey(SqliteDb& db, const char* key) {
    try {
        // A missing app_meta makes the query throw, which the catch below turns into none, the
        // same answer as for a missing row.
        const SqlRows rows = db.connection()->query(
            QStringLiteral("SELECT value FROM app_meta WHERE key=? LIMIT 1;"), {SqlValue(key)});
        if (rows.empty()) return std::nullopt;
        const SqlValue& value = rows.front().value(QStringLiteral("value"));
        if (value.isNull()) return std::nullopt;
        return cloudLinkNonBlank(value.toText());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> CloudLinkReader::readNameFromOpenDb(SqliteDb& db) { return _readKey(db, "cloud_db_name"); }

std::optional<QString> CloudLinkReader::readInstanceUidFromOpenDb(SqliteDb& db) {
    return _readKey(db, "cloud_instance_uid");
}

qint64 CloudLinkReader::readPendingCount(const QString& path, const DbCipherMessages& messages) {
    return cloudLinkWithFile(path, messages, qint64(0), [](SqliteDb& db) { return _countPending(db); });
}

// Throws when sync_log is missing; both callers turn that into 0. A null sent counts as unsent:
// with sent values 1, 0 and null the count is 2.
qint64 CloudLinkReader::_countPending(SqliteDb& db) {
    const SqlRows rows =
        db.connection()->query(QStringLiteral("SELECT COUNT(*) AS c FROM sync_log WHERE COALESCE(sent, 0)=0;"));
    if (rows.empty()) return qint64(0);
    const SqlValue& c = rows.front().value(QStringLiteral("c"));
    return c.isNull() ? qint64(0) : c.toText().toLongLong();
}

qint64 CloudLinkReader::readPendingCountOfOpenDb(SqliteDb& db) {
    try {
        return _countPending(db);
    } catch (...) {
        return 0;
    }
}

std::optional<QString> CloudLinkReader::readAppMetaText(SqliteDb& db, const QString& key) {
    try {
        const SqlRows rows =
            db.connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key=? LIMIT 1;"), {SqlValue(key)});
        // Unlike _readKey this does not trim, so a blank value comes back as a blank text and not
        // as none.
        if (rows.empty() || rows.front().value(QStringLiteral("value")).isNull()) return std::nullopt;
        return rows.front().value(QStringLiteral("value")).toText();
    } catch (...) {
        return std::nullopt;
    }
}

bool CloudLinkReader::tableExists(SqliteDb& db, const QString& name) {
    return !db.connection()
                ->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=? LIMIT 1;"),
                        {SqlValue(name)})
                .empty();
}

// Stores the name as given, without trimming, and leaves the other link keys alone. It does not
// create app_meta, so without that table nothing is written.
void CloudLinkReader::setCloudLink(SqliteDb& db, const QString& name) {
    try {
        db.connection()->execute(
            QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', ?) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
            {SqlValue(name)});
    } catch (...) {
    }
}
