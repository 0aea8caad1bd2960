#pragma once

#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "temp_dir_fixture.h"

#include <memory>

// A test with a fresh encrypted database file in its own temporary folder,
// opened for writing, and an executor over it.
class EncryptedDbTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_dbPath = emptyFile(QStringLiteral("test.bq"));
        m_db = SqliteDb::openEncrypted(m_dbPath);
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
    }
    void TearDown() override {
        m_exec.reset();
        if (m_db) m_db->dispose();
    }

    const QString& dbPath() const { return m_dbPath; }
    SqliteDb& db() { return *m_db; }
    const std::shared_ptr<SqliteDb>& dbHandle() const { return m_db; }
    Sqlite3Executor& exec() { return *m_exec; }

    // The single value of a one-row, one-column query.
    SqlValue scalar(const QString& sql, const SqlArgs& args = {}) {
        const SqlRows rows = m_exec->rawQuery(sql, args);
        EXPECT_EQ(rows.size(), 1u) << sql.toStdString();
        return rows.empty() || rows.front().size() == 0 ? SqlValue() : rows.front().at(0);
    }

private:
    QString m_dbPath;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};
