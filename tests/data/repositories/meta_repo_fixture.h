#pragma once

#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <memory>

// A fresh encrypted database file in a temporary folder with an executor and
// a MetaRepo over it.
class MetaRepoTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("meta.bq")));
        m_executor = std::make_unique<Sqlite3Executor>(*m_db);
    }
    void TearDown() override {
        m_executor.reset();
        if (m_db) m_db->dispose();
    }

    DbExecutor& db() { return *m_executor; }
    MetaRepo repo() { return MetaRepo(*m_executor); }
    void exec(const QString& sql, const SqlArgs& args = {}) { m_executor->rawUpdate(sql, args); }

private:
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_executor;
};
