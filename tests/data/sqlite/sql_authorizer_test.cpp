#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/user_sql_check.h"
#include "support/temp_dir_fixture.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A real encrypted file with one table and two rows.
class StoredSqlTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_path = emptyFile(QStringLiteral("stored.bq"));
        open();
        m_exec->rawUpdate(
            QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                           "INSERT INTO item VALUES (1, 'a', 1), (2, 'b', 2);"
                           "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT);"
                           "INSERT INTO seq DEFAULT VALUES;"));
    }
    void TearDown() override { close(); }
    void open() {
        m_db = SqliteDb::openEncrypted(m_path);
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
    }
    void close() {
        m_exec.reset();
        if (m_db) m_db->dispose();
        m_db.reset();
    }
    // Writes everything into the main file, so that its bytes tell what the
    // database holds.
    QByteArray settledHash() {
        m_exec->rawQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return fileHash(m_path);
    }

    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};

}  // namespace

TEST_F(StoredSqlTest, RefusedStatementsNameWhatWasRefusedAndLeaveTheFileAsItWas) {
    struct Case {
        const char* sql;
        const char* refused;
    };
    const Case cases[] = {
        {"PRAGMA rekey = 'stolen'", "PRAGMA rekey"},
        {"PRAGMA key = 'other'", "PRAGMA key"},
        {"PRAGMA writable_schema = 1", "PRAGMA writable_schema"},
        {"ATTACH DATABASE 'elsewhere.db' AS x", "ATTACH"},
        {"DETACH DATABASE main", "DETACH"},
        {"CREATE TABLE evil (x)", "CREATE TABLE"},
        {"CREATE TEMP TRIGGER t AFTER INSERT ON item BEGIN DELETE FROM item; END", "CREATE TRIGGER"},
        {"CREATE INDEX ix ON item(name)", "CREATE INDEX"},
        {"CREATE VIEW v AS SELECT 1", "CREATE VIEW"},
        {"DROP TABLE item", "DROP TABLE"},
        {"ALTER TABLE item ADD COLUMN z", "ALTER TABLE"},
        {"BEGIN", "BEGIN"},
        {"COMMIT", "COMMIT"},
        {"SAVEPOINT s", "SAVEPOINT"},
        {"VACUUM", "VACUUM"},
        {"VACUUM INTO 'copy.db'", "VACUUM"},
        {"ANALYZE", ""},
        {"DELETE FROM sqlite_sequence", "a write to sqlite_sequence"},
        {"SELECT sqlcipher_export('main')", "sqlcipher_export()"},
    };
    const QByteArray before = settledHash();
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        for (int run = 0; run < 2; ++run) {  // a refusal is not cached as a success
            try {
                if (run == 0)
                    m_exec->storedUpdate(sql);
                else
                    m_exec->storedQuery(sql);
                ADD_FAILURE() << "not refused: " << c.sql;
            } catch (const StateError& e) {
                EXPECT_TRUE(
                    e.message().startsWith(QStringLiteral("Stored SQL may not run ") + QLatin1String(c.refused)))
                    << c.sql << ": " << e.message().toStdString();
            }
        }
    }
    EXPECT_EQ(settledHash(), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("elsewhere.db"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("copy.db"))));
    // The file still opens with the application's key and holds its rows.
    close();
    open();
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM item")).front().at(0), SqlValue(2));
}

TEST_F(StoredSqlTest, ReadsFunctionsAndRowWritesRun) {
    EXPECT_EQ(m_exec->storedQuery(QStringLiteral("SELECT upper(name) AS n FROM item WHERE id = ?"), {1}).front().at(0),
              SqlValue(QStringLiteral("A")));
    EXPECT_EQ(m_exec
                  ->storedQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                               "WHERE x < 3) SELECT sum(x) FROM c"))
                  .front()
                  .at(0),
              SqlValue(6));
    EXPECT_EQ(m_exec->storedUpdate(QStringLiteral("UPDATE item SET qty = qty + ? WHERE id = 2"), {10}), 1);
    EXPECT_EQ(
        m_exec->storedUpdate(QStringLiteral("INSERT INTO item (name, qty) VALUES (?, ?)"), {QStringLiteral("c"), 3}),
        1);
    EXPECT_EQ(m_exec->storedUpdate(QStringLiteral("DELETE FROM item WHERE id = ?"), {1}), 1);
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT group_concat(qty) FROM item ORDER BY id")).front().at(0),
              SqlValue(QStringLiteral("12,3")));
}

TEST_F(StoredSqlTest, ATextFirstPreparedUnconfinedIsNeverReusedForStoredSql) {
    const QString pragma = QStringLiteral("PRAGMA user_version = 7");
    m_exec->rawUpdate(pragma);  // the connection's own statement, now cached
    EXPECT_THROW(m_exec->storedUpdate(pragma), StateError);
    // And the other way round: the own statement still runs after the refusal.
    m_exec->rawUpdate(QStringLiteral("PRAGMA user_version = 8"));
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("PRAGMA user_version")).front().at(0), SqlValue(8));
}

TEST_F(StoredSqlTest, ACachedStoredStatementStaysConfinedWhenPreparedAnew) {
    // SQLite prepares a cached statement anew after a schema change; the
    // authorizer decides again then.
    const QString update = QStringLiteral("UPDATE item SET qty = ? WHERE id = 1");
    EXPECT_EQ(m_exec->storedUpdate(update, {5}), 1);
    m_exec->rawUpdate(QStringLiteral("ALTER TABLE item ADD COLUMN extra TEXT"));  // schema change: re-prepare
    EXPECT_EQ(m_exec->storedUpdate(update, {6}), 1);
    // A stored statement re-prepared after the schema changed so that it
    // now writes an internal table is refused at that re-prepare.
    const QString read = QStringLiteral("SELECT * FROM item WHERE id = ?");
    EXPECT_EQ(m_exec->storedQuery(read, {1}).size(), 1u);
    m_exec->rawUpdate(
        QStringLiteral("DROP TABLE item; CREATE TABLE item (id INTEGER PRIMARY KEY, qty INTEGER);"
                       "CREATE TRIGGER item_guard AFTER UPDATE ON item BEGIN "
                       "UPDATE sqlite_sequence SET seq = 0; END;"));
    m_exec->rawUpdate(QStringLiteral("INSERT INTO item VALUES (1, 1)"));
    EXPECT_THROW(m_exec->storedUpdate(update, {7}), SqliteException);
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT qty FROM item WHERE id = 1")).front().at(0), SqlValue(1));
    // The same text from the connection itself is not confined.
    EXPECT_NO_THROW(m_exec->rawUpdate(update, {8}));
}

TEST_F(StoredSqlTest, UserExpressionsAreAcceptedOnlyAsOneReadOnlyValue) {
    struct Case {
        const char* expression;
        bool accepted;
    };
    const Case cases[] = {
        {"qty * 2", true},
        {"t.qty + 1", true},
        {"upper(name) || '-' || id", true},
        {"(SELECT max(qty) FROM item)", true},
        {"qty -- doubled later", true},
        {"CASE WHEN qty > 1 THEN 'big' ELSE 'small' END", true},
        {"(SELECT 'x' FROM item) WHERE 1 OR id IN (?, ?) /*", false},
        {"1) FROM (SELECT 1) AS z WHERE 1 /*", false},
        {"1), (2", false},
        {"1) AS v, 2 AS w, (3", false},
        {"qty, name", false},
        {"?", false},
        {"1); DELETE FROM item; SELECT (1", false},
        {"'unterminated", false},
        {"/* open comment", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QString expr = QString::fromUtf8(c.expression);
        bool accepted = true;
        try {
            m_exec->checkUserExpression(expr, QStringLiteral("item"));
        } catch (const std::exception&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.expression;
    }
    // Whole statements: one read-only statement, nothing after it.
    SqliteConnection& connection = *m_db->connection();
    EXPECT_NO_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("SELECT * FROM item; -- done")));
    EXPECT_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("SELECT 1; SELECT 2")), ArgumentError);
    EXPECT_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("UPDATE item SET qty = 0")), ArgumentError);
    EXPECT_THROW(UserSqlCheck::checkStatement(connection, QStringLiteral("PRAGMA rekey = 'x'")), StateError);
    EXPECT_EQ(m_exec->rawQuery(QStringLiteral("SELECT group_concat(qty) FROM item")).front().at(0),
              SqlValue(QStringLiteral("1,2")));
}
