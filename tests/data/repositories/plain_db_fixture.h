#pragma once

#include "data/db/db_executor.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <memory>
#include <utility>
#include <vector>

// A fresh database file in a temporary folder with an executor over it;
// plaintext unless the test asks for encryption (key derivation is slow and
// most tests here are not about encryption).
class PlainDbTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_path = emptyFile(QStringLiteral("records.db"));
        openDb();
    }
    void TearDown() override { closeDb(); }

    void openDb(bool encrypted = false) {
        m_db = encrypted ? SqliteDb::openEncrypted(m_path) : SqliteDb::open(m_path);
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
    }
    void closeDb() {
        m_exec.reset();
        if (m_db) m_db->dispose();
        m_db.reset();
    }
    // Switches to a new encrypted file.
    void useEncryptedFile() {
        closeDb();
        m_path = emptyFile(QStringLiteral("records.bq"));
        openDb(true);
    }
    // Switches to a new plaintext file of that name in the folder.
    void usePlainFile(const QString& name) {
        closeDb();
        m_path = emptyFile(name);
        openDb();
    }
    void reopen() {
        const bool encrypted = m_path.endsWith(QStringLiteral(".bq"));
        closeDb();
        openDb(encrypted);
    }

    Sqlite3Executor& exec() { return *m_exec; }
    const QString& dbPath() const { return m_path; }
    void run(const QString& sql, const SqlArgs& args = {}) { m_exec->rawUpdate(sql, args); }
    SqlRows rows(const QString& sql, const SqlArgs& args = {}) { return m_exec->rawQuery(sql, args); }
    SqlValue scalar(const QString& sql, const SqlArgs& args = {}) {
        const SqlRows r = rows(sql, args);
        return r.empty() || r.front().isEmpty() ? SqlValue() : r.front().at(0);
    }
    qint64 count(const QString& table) { return *scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).asInteger(); }

private:
    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};

// Counts the statements that reach the database, to show that a call runs
// none.
class CountingExecutor : public DbExecutor {
public:
    explicit CountingExecutor(DbExecutor& inner) : m_inner(inner) {}
    SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) override {
        ++calls;
        statements.push_back({sql, args});
        return m_inner.rawQuery(sql, args);
    }
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override {
        ++calls;
        return m_inner.rawInsert(sql, args);
    }
    qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) override {
        ++calls;
        statements.push_back({sql, args});
        return m_inner.rawUpdate(sql, args);
    }
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override {
        ++calls;
        return m_inner.rawDelete(sql, args);
    }
    SqlRows storedQuery(const QString& sql, const SqlArgs& args = {}) override {
        ++calls;
        return m_inner.storedQuery(sql, args);
    }
    qint64 storedUpdate(const QString& sql, const SqlArgs& args = {}) override {
        ++calls;
        return m_inner.storedUpdate(sql, args);
    }
    void checkUserExpression(const QString& expression, const QString& tableName) override {
        ++calls;
        m_inner.checkUserExpression(expression, tableName);
    }
    int calls = 0;
    // The queries and updates run, with their arguments, in order.
    std::vector<std::pair<QString, SqlArgs>> statements;

private:
    DbExecutor& m_inner;
};
