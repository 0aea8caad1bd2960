#pragma once

#include "application/calendar/calendar_repo.h"

#include <memory>

class DbSession;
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

private:
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_executor;
    CalendarRepo m_repo;
};
