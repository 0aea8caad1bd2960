/*
 * Runs CloudLocalBinding::writeLink and detach on encrypted SQLite files and checks what each call
 * leaves committed. Each BindingCase holds a starting state, the arguments of one call and the
 * expected app_meta lines, unsent change-log ids and failure text. makeFile builds the state, the
 * test makes the call, and the file is closed and opened again before metaLines and unsentIds turn
 * its content into comparable text. Expected lists are built from the same constants as the
 * starting state, so a case spells out little more than what the call changes.
 */
#include "application/cloud/cloud_local_binding.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// What the file holds before the call.
enum class BindingMeta {
    none,     // no app_meta table
    ownKeys,  // app_meta with keys of other owners only
    linked,   // those and a whole earlier link
};
enum class BindingLog {
    none,         // no change log
    eightUnsent,  // entries 1 to 8, none sent
    someSent,     // entries 1 to 8, 2 and 7 already sent
    withoutSent,  // a change log without the `sent` column: the marking fails
};

struct BindingCase {
    // Also the source of the database file name in makeFile, so names have to stay distinct and
    // free of characters a file name cannot hold.
    const char* name;
    BindingMeta meta;
    BindingLog log;
    // The call; a case without a name to link runs detach instead.
    std::optional<QString> cloudName;
    // Without a value, or with blanks only, a relink keeps the stored identity. Together with
    // newInstance a missing value means the old identity goes and none replaces it.
    std::optional<QString> instanceUid;
    // True drops all earlier cloud keys before the new ones are written, so sync position, state
    // and write block do not carry over to the new copy. False leaves in place whatever the call
    // does not set.
    bool newInstance = false;
    // Highest change-log id the snapshot contains. Entries up to and including it are marked sent
    // and the unsent rest is counted into cloud_pending_count: with 5 and eight unsent entries, 6,
    // 7 and 8 remain and the count is 3. Without a value nothing is marked or counted, which
    // differs from 0, where the count is still written.
    std::optional<qint64> snapshotLogId;
    // Expected afterwards: app_meta as sorted "key=value" lines ("-" when
    // the table does not exist), the unsent entries ("-" without a change
    // log) and the failure text ("" when none).
    QStringList expectedMeta;
    // Ids in ascending order joined by commas. A log lacking the column gives the text "no sent
    // column" instead.
    QString expectedUnsent;
    // Compared as a contained piece of the exception text, so the wording around it is free to
    // differ.
    QString expectedError;
};

// Must survive both calls untouched. Keep the entries sorted, because the detach case compares
// this list directly with rows read in key order.
const QStringList kBindingOwnKeys{"db_title=Shop", "schema_version=3"};

// Takes its argument by value so the copy can be extended and sorted. Sorting whole lines gives
// the same order as the ORDER BY key in metaLines, since '=' sorts before '_' and before letters:
// a key that is the beginning of a longer one still comes first.
QStringList bindingWithOwnKeys(QStringList keys) {
    keys << kBindingOwnKeys;
    keys.sort();
    return keys;
}

// Holds all ten keys a link can own, so a key that detach or a new copy forgets shows up as a
// leftover line. It has to stay below kBindingOwnKeys, which its initialiser reads at start-up.
const QStringList kBindingEarlierLink = bindingWithOwnKeys({
    "cloud_db_name=old_shop",
    "cloud_instance_uid=uid-1",
    "cloud_last_seq=12",
    "cloud_pending_count=4",
    "cloud_sync_at=2026-12-01T10:00:00",
    "cloud_sync_detail=detail",
    "cloud_sync_reason=reason",
    "cloud_sync_state=error",
    "cloud_write_block_reason=maintenance",
    "cloud_write_blocked=1",
});

// Matching on the key plus '=' keeps a key from also hitting a longer key that starts with it. A
// key that is not in the list adds nothing, and the sorted order holds because only the value part
// changes.
QStringList bindingReplaced(QStringList lines, const QString& key, const QString& value) {
    for (QString& line : lines)
        if (line.startsWith(key + QLatin1Char('='))) line = key + QLatin1Char('=') + value;
    return lines;
}

class CloudLocalBindingTest : public TempDirTest {
protected:
    std::shared_ptr<SqliteDb> makeFile(const BindingCase& c) {
        const QString file =
            emptyFile(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".bq"));
        auto db = SqliteDb::openEncrypted(file);
        SqliteConnection& conn = *db->connection();
        conn.execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT)"));
        if (c.meta != BindingMeta::none) {
            conn.execute(QStringLiteral("CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT)"));
            QStringList lines = c.meta == BindingMeta::linked ? kBindingEarlierLink : kBindingOwnKeys;
            // The second section runs from the first '=' to the end of the line, so a value that
            // itself contains '=' would arrive whole.
            for (const QString& line : lines)
                conn.execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?)"),
                             {line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1)});
        }
        // A statement that names the sent column fails on this table, which gives the rollback
        // case its error in the course of writing the link.
        if (c.log == BindingLog::withoutSent) {
            conn.execute(
                QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT)"));
        } else if (c.log != BindingLog::none) {
            conn.execute(
                QStringLiteral("CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
                               "record_id TEXT NOT NULL, op TEXT NOT NULL, data_json TEXT, changed_fields_json TEXT, "
                               "ts TEXT NOT NULL, sent INTEGER NOT NULL DEFAULT 0)"));
        }
        if (c.log != BindingLog::none) {
            // AUTOINCREMENT on a fresh table numbers the rows 1 to 8 in insert order. The loop
            // variable therefore equals the row id, which snapshotLogId and the expected unsent
            // ids rely on.
            for (int id = 1; id <= 8; ++id) {
                if (c.log == BindingLog::withoutSent) {
                    conn.execute(QStringLiteral("INSERT INTO sync_log(table_name) VALUES('items')"));
                    continue;
                }
                // One sent entry lies below the snapshot id 5 and one above it. Counting every row
                // after 5 would give 3, while the expected count of unsent rows is 2, for 6 and 8.
                const bool sent = c.log == BindingLog::someSent && (id == 2 || id == 7);
                conn.execute(QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, data_json, ts, sent) "
                                            "VALUES('items', ?, 'upsert', '{}', '2026-12-01T10:00:00Z', ?)"),
                             {QString::number(id), sent ? 1 : 0});
            }
        }
        return db;
    }

    // "-" stands for a missing table and an empty list for a table without rows. The refused blank
    // name and the detach without app_meta differ in just this.
    static QStringList metaLines(SqliteConnection& conn) {
        if (!hasTable(conn, QStringLiteral("app_meta"))) return {QStringLiteral("-")};
        QStringList lines;
        for (const SqlRow& row : conn.query(QStringLiteral("SELECT key, value FROM app_meta ORDER BY key")))
            lines << row.at(0).toText() + QLatin1Char('=') + row.at(1).toText();
        return lines;
    }

    static QString unsentIds(SqliteConnection& conn) {
        if (!hasTable(conn, QStringLiteral("sync_log"))) return QStringLiteral("-");
        // Has to come before the SELECT below, which would fail on a log without the column.
        if (conn.query(QStringLiteral("SELECT 1 FROM pragma_table_info('sync_log') WHERE name = 'sent'")).empty())
            return QStringLiteral("no sent column");
        QStringList ids;
        for (const SqlRow& row : conn.query(QStringLiteral("SELECT id FROM sync_log WHERE sent = 0 ORDER BY id")))
            ids << row.at(0).toText();
        return ids.join(QLatin1Char(','));
    }

    static bool hasTable(SqliteConnection& conn, const QString& name) {
        return !conn.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"), {name}).empty();
    }
};

TEST_F(CloudLocalBindingTest, WritesAndRemovesLinksOnEncryptedFiles) {
    const QStringList onlyOwn = kBindingOwnKeys;
    // Refused calls and the failing statement expect exactly the starting state, so a partial
    // write counts as a failure even when the right error is raised.
    const BindingCase cases[] = {
        {"relink of the same copy keeps the sync state",
         BindingMeta::linked,
         BindingLog::eightUnsent,
         QStringLiteral("  new_shop  "),
         std::nullopt,
         false,
         std::nullopt,
         bindingReplaced(kBindingEarlierLink, QStringLiteral("cloud_db_name"), QStringLiteral("new_shop")),
         QStringLiteral("1,2,3,4,5,6,7,8"),
         {}},
        {"relink with a new identity replaces only the identity",
         BindingMeta::linked,
         BindingLog::none,
         QStringLiteral("old_shop"),
         QStringLiteral(" uid-2 "),
         false,
         std::nullopt,
         bindingReplaced(kBindingEarlierLink, QStringLiteral("cloud_instance_uid"), QStringLiteral("uid-2")),
         QStringLiteral("-"),
         {}},
        {"a blank identity keeps the stored one",
         BindingMeta::linked,
         BindingLog::none,
         QStringLiteral("old_shop"),
         QStringLiteral("   "),
         false,
         std::nullopt,
         kBindingEarlierLink,
         QStringLiteral("-"),
         {}},
        {"a new copy drops the earlier link and marks the snapshot sent",
         BindingMeta::linked,
         BindingLog::eightUnsent,
         QStringLiteral("shop"),
         QStringLiteral("uid-2"),
         true,
         5,
         bindingWithOwnKeys({"cloud_db_name=shop", "cloud_instance_uid=uid-2", "cloud_pending_count=3"}),
         QStringLiteral("6,7,8"),
         {}},
        {"a new copy without identity or snapshot leaves the name alone",
         BindingMeta::linked,
         BindingLog::eightUnsent,
         QStringLiteral("shop"),
         std::nullopt,
         true,
         std::nullopt,
         bindingWithOwnKeys({"cloud_db_name=shop"}),
         QStringLiteral("1,2,3,4,5,6,7,8"),
         {}},
        {"entries sent before the snapshot are not counted",
         BindingMeta::ownKeys,
         BindingLog::someSent,
         QStringLiteral("shop"),
         std::nullopt,
         false,
         5,
         bindingWithOwnKeys({"cloud_db_name=shop", "cloud_pending_count=2"}),
         QStringLiteral("6,8"),
         {}},
        {"snapshot 0 marks nothing and counts every unsent entry",
         BindingMeta::ownKeys,
         BindingLog::eightUnsent,
         QStringLiteral("shop"),
         std::nullopt,
         false,
         0,
         bindingWithOwnKeys({"cloud_db_name=shop", "cloud_pending_count=8"}),
         QStringLiteral("1,2,3,4,5,6,7,8"),
         {}},
        {"a snapshot without a change log writes no count",
         BindingMeta::none,
         BindingLog::none,
         QStringLiteral("shop"),
         QStringLiteral("uid-9"),
         true,
         5,
         {"cloud_db_name=shop", "cloud_instance_uid=uid-9"},
         QStringLiteral("-"),
         {}},
        {"a name of blanks is refused", BindingMeta::linked, BindingLog::eightUnsent, QStringLiteral("   "),
         QStringLiteral("uid-2"), true, 5, kBindingEarlierLink, QStringLiteral("1,2,3,4,5,6,7,8"),
         QStringLiteral("Must not be empty")},
        {"a blank name creates no table",
         BindingMeta::none,
         BindingLog::none,
         QString(),
         std::nullopt,
         false,
         std::nullopt,
         {"-"},
         QStringLiteral("-"),
         QStringLiteral("Must not be empty")},
        {"a negative snapshot id is refused", BindingMeta::linked, BindingLog::eightUnsent, QStringLiteral("shop"),
         std::nullopt, true, -1, kBindingEarlierLink, QStringLiteral("1,2,3,4,5,6,7,8"),
         QStringLiteral("snapshotLogId")},
        {"a failing statement rolls the whole link back", BindingMeta::linked, BindingLog::withoutSent,
         QStringLiteral("shop"), QStringLiteral("uid-2"), true, 5, kBindingEarlierLink,
         QStringLiteral("no sent column"), QStringLiteral("sent")},
        {"detach removes the ten keys only",
         BindingMeta::linked,
         BindingLog::eightUnsent,
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         onlyOwn,
         QStringLiteral("1,2,3,4,5,6,7,8"),
         {}},
        {"detach without app_meta creates it empty",
         BindingMeta::none,
         BindingLog::none,
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         {},
         QStringLiteral("-"),
         {}},
    };
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = makeFile(c);
        QString error;
        try {
            // The presence of the optional decides, not its text: a null QString still goes to
            // writeLink and must be refused there.
            if (c.cloudName)
                CloudLocalBinding::writeLink(*db, *c.cloudName, c.instanceUid, c.newInstance, c.snapshotLogId);
            else
                CloudLocalBinding::detach(*db);
        } catch (const AppException& e) {
            error = e.toString();
        }
        // The empty case needs its own exact comparison, because every string contains the empty
        // string and the other branch would accept any error.
        if (c.expectedError.isEmpty())
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.contains(c.expectedError)) << error.toStdString();
        // Holds after failures too: a refused or rolled back call must not leave a transaction
        // open on the connection.
        EXPECT_FALSE(db->connection()->inTransaction());
        db->dispose();

        // Read back through a new connection: only what was committed counts.
        auto reopened = SqliteDb::openEncrypted(db->path());
        EXPECT_EQ(metaLines(*reopened->connection()), c.expectedMeta);
        EXPECT_EQ(unsentIds(*reopened->connection()), c.expectedUnsent);
        reopened->dispose();
    }
}

}  // namespace
