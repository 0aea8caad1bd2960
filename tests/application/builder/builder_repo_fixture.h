#pragma once

#include "application/builder/builder_repo.h"
#include "data/db/db_executor.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QStringList>

#include <memory>

// Passes statements through to another executor and fails the statement
// with a given number (counted from 0), to show what a failure in the middle
// of an operation leaves behind. Transaction control and the foreign-key
// switch pass uncounted: failing them would test SQLite, not the caller.
class FailingExecutor : public DbExecutor {
public:
    FailingExecutor(DbExecutor& inner, int failAt) : m_inner(inner), m_failAt(failAt) {}

    SqlRows rawQuery(const QString& sql, const SqlArgs& args = {}) override {
        step(sql);
        return m_inner.rawQuery(sql, args);
    }
    qint64 rawInsert(const QString& sql, const SqlArgs& args) override {
        step(sql);
        return m_inner.rawInsert(sql, args);
    }
    qint64 rawUpdate(const QString& sql, const SqlArgs& args = {}) override {
        step(sql);
        return m_inner.rawUpdate(sql, args);
    }
    qint64 rawDelete(const QString& sql, const SqlArgs& args) override {
        step(sql);
        return m_inner.rawDelete(sql, args);
    }
    SqlRows storedQuery(const QString& sql, const SqlArgs& args = {}) override {
        step(sql);
        return m_inner.storedQuery(sql, args);
    }
    qint64 storedUpdate(const QString& sql, const SqlArgs& args = {}) override {
        step(sql);
        return m_inner.storedUpdate(sql, args);
    }
    void checkUserExpression(const QString& expression, const QString& tableName) override {
        m_inner.checkUserExpression(expression, tableName);
    }

    // Statements counted so far; the failing one included.
    int counted() const { return m_counted; }
    // The statement that was made to fail.
    const QString& failedSql() const { return m_failedSql; }

private:
    void step(const QString& sql);

    DbExecutor& m_inner;
    int m_failAt;
    int m_counted = 0;
    QString m_failedSql;
};

// A plaintext database in a temporary folder (key derivation is slow and
// most of these tests are not about encryption; a fixture may ask for an
// encrypted file) with the metadata tables, the view
// preset tables every database has, and a BuilderRepo over it.
class BuilderRepoTest : public TempDirTest {
protected:
    // A fixture that sets this before SetUp works on an encrypted file.
    explicit BuilderRepoTest(bool encrypted = false) : m_encrypted(encrypted) {}

    void SetUp() override;
    void TearDown() override;

    Sqlite3Executor& exec() { return *m_exec; }
    const std::shared_ptr<SqliteDb>& dbHandle() const { return m_db; }
    BuilderRepo repo() { return BuilderRepo(*m_exec); }

    void run(const QString& sql, const SqlArgs& args = {}) { m_exec->rawUpdate(sql, args); }
    SqlRows rows(const QString& sql, const SqlArgs& args = {}) { return m_exec->rawQuery(sql, args); }
    SqlValue scalar(const QString& sql, const SqlArgs& args = {});
    // The first column of every row, as text.
    QStringList column(const QString& sql, const SqlArgs& args = {});
    qint64 count(const QString& table, const QString& where = {}, const SqlArgs& args = {});
    QStringList tableColumns(const QString& table);
    bool hasTable(const QString& table);

    // The whole database as text: every catalogue entry and every row of
    // every table, so that two snapshots are equal exactly when schema, data
    // and metadata are.
    QStringList snapshot();

    // The calendar and resource rule tables, with the columns the builder
    // reads and cleans.
    void createCalendarAndResourceTables();

    // A fresh field id by entity and name.
    qint64 fieldId(const QString& entityKey, const QString& name);

private:
    bool m_encrypted;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};
