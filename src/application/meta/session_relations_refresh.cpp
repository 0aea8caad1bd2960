/*
 * Runs the relations maintenance on the session's open database; the service lives in the
 * coroutine frame and so outlasts the awaited run.
 */
#include "application/meta/session_relations_refresh.h"

#include "application/db/db_session.h"
#include "data/db/sqlite3_executor.h"

QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> refreshSessionRelations(
    const DbSession& session, DatabaseRelationsMaintenanceService::RunControl control) {
    DatabaseRelationsMaintenanceService service{Sqlite3Executor(*session.db())};
    co_return co_await service.run(control);
}
