#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <functional>

class DbExecutor;
class SqliteConnection;

// Switches foreign-key enforcement off for its lifetime and then restores
// the state it found (on again only when it was on), whether the scope ends
// normally or by an exception. SQLite ignores the switch inside a
// transaction, so make the guard before BEGIN and let it end after COMMIT or
// ROLLBACK. Restoring never throws: a failure there leaves the first error,
// if any, as the one reported.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(DbExecutor& db);
    explicit ForeignKeysOff(SqliteConnection& connection);
    ~ForeignKeysOff();

    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    using Query = std::function<SqlRows(const QString&)>;
    using Run = std::function<void(const QString&)>;
    ForeignKeysOff(const Query& query, Run run);

    Run m_run;
    bool m_wasOn = false;
};
