/*
 * Builds the executor and repositories the entity browser uses on one session's database and owns
 * them together. A second group of functions works from a session alone: they set up a short-lived
 * executor for one schema, registry or metadata call and touch none of the members.
 */
#include "application/records/entity_browser_stores.h"

#include "application/calendar/calendar_view_reads.h"
#include "application/db/db_session.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/sqlite_db.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"

// The repositories are given *m_executor, so that member must be constructed first. Members are
// constructed in the order the class declares them, whatever the order of this list.
EntityBrowserStores::EntityBrowserStores(const DbSession& session, std::shared_ptr<const MetaRegistry> registry,
                                         PreferenceStore& prefs,
                                         std::shared_ptr<const EntityRepoMessages> entityMessages,
                                         std::shared_ptr<const PresetRepoMessages> presetMessages)
    : m_executor(std::make_unique<Sqlite3Executor>(*session.db())),
      m_entityRepo(std::make_unique<EntityRepo>(*m_executor, std::move(registry), prefs, std::move(entityMessages))),
      m_presetRepo(std::make_unique<PresetDbRepo>(*m_executor, std::move(presetMessages))),
      m_uiStateRepo(std::make_unique<SharedPrefsUiStateRepo>(prefs, session.path())) {}

EntityBrowserStores::~EntityBrowserStores() = default;

// The returned object is shared, but the executor passed to it still belongs to this object and
// ends with it.
std::shared_ptr<CalendarViewReads> EntityBrowserStores::calendarReads(std::shared_ptr<RecordReader> reader) const {
    return std::make_shared<CalendarViewReads>(std::move(reader), *m_executor);
}

QString EntityBrowserStores::uiStateKey() const { return m_uiStateRepo->dbKey(); }

void EntityBrowserStores::ensureMetaSchema(const DbSession& session) {
    Sqlite3Executor executor(*session.db());
    MetaRepo(executor).ensureSchema();
}

MetaRegistry EntityBrowserStores::loadRegistry(const DbSession& session) {
    Sqlite3Executor executor(*session.db());
    return MetaRepo(executor).loadRegistry();
}

std::optional<QString> EntityBrowserStores::appMeta(const DbSession& session, const QString& key) {
    Sqlite3Executor executor(*session.db());
    return MetaRepo(executor).getAppMeta(key);
}

// Asks the raw connection, without an executor; the session must have its database open, as for
// the functions above.
bool EntityBrowserStores::fileHoldsTriggers(const DbSession& session) {
    return !ProgramTables::userTriggers(*session.db()->connection()).isEmpty();
}
