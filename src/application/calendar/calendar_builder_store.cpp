/*
 * Ties a store to one open database: registry loads and the calendar repo share its executor,
 * while index statements go to the session's builder.
 */
#include "application/calendar/calendar_builder_store.h"

#include "application/db/db_session_provider.h"
#include "application/db/index_builder.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"

namespace {

std::unique_ptr<Sqlite3Executor> executorOver(const DbSession& session) {
    return std::make_unique<Sqlite3Executor>(*session.db());
}

}  // namespace

// m_repo is built from *m_executor, so the header must declare the executor first.
CalendarBuilderStore::CalendarBuilderStore(const DbSession& session)
    : m_session(session), m_db(session.db()), m_executor(executorOver(session)), m_repo(*m_executor) {}

// Defined here because deleting m_executor needs the complete Sqlite3Executor, which the header
// only forward-declares.
CalendarBuilderStore::~CalendarBuilderStore() = default;

std::unique_ptr<CalendarBuilderStore> CalendarBuilderStore::open(const DbSessionProvider* sessions) {
    const std::shared_ptr<const DbSession> session = sessions ? sessions->value() : nullptr;
    // The constructor dereferences db(), so a missing one must stop here.
    if (!session || !session->db()) return nullptr;
    return std::make_unique<CalendarBuilderStore>(*session);
}

MetaRegistry CalendarBuilderStore::loadRegistry() { return MetaRepo(*m_executor).loadRegistry(); }

QCoro::Task<> CalendarBuilderStore::buildIndexes(QStringList statements) const {
    // Not a coroutine itself: the builder's task owns what it needs.
    return m_session.indexBuilder()->build(std::move(statements));
}
