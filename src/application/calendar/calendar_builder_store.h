#pragma once

#include "application/calendar/calendar_repo.h"
#include "application/db/db_session.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

class DbSessionProvider;
class SqliteDb;
class Sqlite3Executor;

// The calendar definitions and the tables of the open database, for the
// calendar builder: one store per load or write, over a new executor on the
// session's connection. Errors of the database reach the caller; each write
// is one statement or one transaction, so a failure leaves nothing half
// written.
class CalendarBuilderStore {
public:
    explicit CalendarBuilderStore(const DbSession& session);
    ~CalendarBuilderStore();

    // A store over the database open at this moment; null when none is.
    static std::unique_ptr<CalendarBuilderStore> open(const DbSessionProvider* sessions);

    MetaRegistry loadRegistry();
    CalendarRepo& calendars() { return m_repo; }

    // Runs index statements (CalendarRepo::missingEventIndexStatements) on
    // the database's index builder, off the calling thread; the task ends
    // once they are built and fails with the first failure, also when the
    // database is closed meanwhile. The store may go before the task ends.
    QCoro::Task<> buildIndexes(QStringList statements) const;

private:
    DbSession m_session;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_executor;
    CalendarRepo m_repo;
};
