#pragma once

#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// Every row of every table, by table name and rowid, column name to value.
using TableRows = QMap<qint64, QMap<QString, SqlValue>>;
using DbSnapshot = QMap<QString, TableRows>;

// A small booking database whose metadata names the lookup field
// orders.customer in every store the reference maintenance knows, beside
// names that only share a prefix with it (customer_id, customers) and some
// JSON that does not parse. Entities: customers, orders (with the lookups
// customer and room), rooms and invoices; a calendar source and a resource
// rule over orders. A plaintext file: nothing here is about encryption.
class MetaReferenceFixtureTest : public TempDirTest {
public:
    Sqlite3Executor& exec() { return *m_exec; }
    void run(const QString& sql, const SqlArgs& args = {}) { m_exec->rawUpdate(sql, args); }

protected:
    void SetUp() override;
    void TearDown() override;

    DbSnapshot snapshot();
    // Expects `actual` to equal `expected`, naming every differing cell.
    static void expectSameContent(const DbSnapshot& expected, const DbSnapshot& actual);

private:
    void createTables();
    void fillMetadata();
    void fillViewsCalendarsAndRules();

    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};

// The expected state after an operation: a snapshot with named cells
// changed and rows gone.
class ExpectedContent {
public:
    explicit ExpectedContent(DbSnapshot base) : m_content(std::move(base)) {}

    ExpectedContent& set(const QString& table, qint64 rowid, const QString& column, const SqlValue& value);
    ExpectedContent& erase(const QString& table, qint64 rowid);
    // Tables the database lacks: edits naming them are ignored.
    ExpectedContent& without(const QStringList& tables);
    const DbSnapshot& content() const { return m_content; }

private:
    DbSnapshot m_content;
    QStringList m_absent;
};
