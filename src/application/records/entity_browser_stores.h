#pragma once

#include "application/presets/table_view_choices.h"
#include "application/records/browser_reads.h"
#include "application/records/browser_record_store.h"
#include "data/repositories/entity_repo_messages.h"
#include "data/repositories/preset_repo_messages.h"
#include "domain/meta/meta_registry.h"

#include <QString>

#include <memory>
#include <optional>

class CalendarViewReads;
class DbSession;
class EntityRepo;
class PreferenceStore;
class PresetDbRepo;
class RecordReader;
class SharedPrefsUiStateRepo;
class Sqlite3Executor;

// The stores the entity browser works with over the main connection of one
// open database: the records, the view presets and the browser's state kept
// in the preferences. Made and torn down together; whoever borrows them
// (the browser's controller) must go first.
class EntityBrowserStores {
public:
    EntityBrowserStores(const DbSession& session, std::shared_ptr<const MetaRegistry> registry, PreferenceStore& prefs,
                        std::shared_ptr<const EntityRepoMessages> entityMessages,
                        std::shared_ptr<const PresetRepoMessages> presetMessages);
    ~EntityBrowserStores();
    EntityBrowserStores(const EntityBrowserStores&) = delete;
    EntityBrowserStores& operator=(const EntityBrowserStores&) = delete;

    // The handles the browser's controller works through; they borrow the
    // stores.
    BrowserRecordStore records() const { return BrowserRecordStore(*m_entityRepo); }
    TableViewChoices viewChoices() const { return TableViewChoices(*m_presetRepo, *m_uiStateRepo); }
    // The long reads on `reader` (the session's worker connection; none
    // reads the child-record grids on the main connection).
    BrowserReads reads(std::shared_ptr<RecordReader> reader) const {
        return BrowserReads(std::move(reader), *m_entityRepo);
    }

    // The calendar reads of the same database: the views and events on
    // `reader`, their stores' tables made on the main connection.
    std::shared_ptr<CalendarViewReads> calendarReads(std::shared_ptr<RecordReader> reader) const;
    // The database key of the UI-state store (the file's path).
    QString uiStateKey() const;

    // The metadata tables of the session's database, made when missing.
    static void ensureMetaSchema(const DbSession& session);
    // The registry stored in the session's database.
    static MetaRegistry loadRegistry(const DbSession& session);
    // One value of the database's app_meta table, or none.
    // True when the open file holds triggers of its own on the user's tables
    // (which no connection of the program runs).
    static bool fileHoldsTriggers(const DbSession& session);
    static std::optional<QString> appMeta(const DbSession& session, const QString& key);

private:
    std::unique_ptr<Sqlite3Executor> m_executor;
    std::unique_ptr<EntityRepo> m_entityRepo;
    std::unique_ptr<PresetDbRepo> m_presetRepo;
    std::unique_ptr<SharedPrefsUiStateRepo> m_uiStateRepo;
};
