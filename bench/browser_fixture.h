#pragma once

#include "core/prefs/memory_preference_store.h"
#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/entity_browser_state.h"
#include "presentation/widgets/grid/record_table_model.h"
#include "stall_meter.h"

#include <QString>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
class EntityBrowserController;
class EntityRepo;
class PresetDbRepo;
class RecordReader;
class SharedPrefsUiStateRepo;
class Sqlite3Executor;
class SqliteDb;

namespace bench {

// The database of the browser benchmarks, as the application keeps it: an
// encrypted file with the metadata tables, the preset tables and the change
// log, and two entities:
//   "deal": kRows rows of six columns (id, name, code, city_id, price, qty),
//           city_id a lookup to "city" (one row in 100 without a city), and
//           the formula "total" (price * qty); searched by name and code;
//   "city": kTargets rows (id, name).
// Names mix Cyrillic and Latin words; kCyrillicSearch matches one deal name
// in 16 and one city label in 8.
// The file is generated once per run, in a temporary folder removed at exit.
class BrowserFixture {
public:
    static constexpr int kRows = 1'000'000;
    static constexpr int kTargets = 10'000;
    static inline const QString kEntity = QStringLiteral("deal");
    static inline const QString kTarget = QStringLiteral("city");
    static inline const QString kLookupColumn = QStringLiteral("city_id");
    static inline const QString kCyrillicSearch = QStringLiteral("бЕрЁз");

    // The file's path; generated on the first call.
    static const QString& path();
};

// One open handle of a browser database with everything the entity browser
// works with: the main connection and its repositories, in-memory
// preferences, the registry read from the file and the record reader (its
// connection opening at once, as the application's session does).
class BrowserSession {
public:
    explicit BrowserSession(const QString& path = BrowserFixture::path());
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    SqliteDb& db() { return *m_db; }
    sqlite3* handle() const;
    EntityRepo& entityRepo() { return *m_entityRepo; }
    PresetDbRepo& presetRepo() { return *m_presetRepo; }
    SharedPrefsUiStateRepo& uiState() { return *m_uiState; }
    const std::shared_ptr<const MetaRegistry>& registry() const { return m_registry; }
    const std::shared_ptr<RecordReader>& reader() const { return m_reader; }

    // A new controller over this session, showing `entity` first.
    std::unique_ptr<EntityBrowserController> controller(const QString& entity = BrowserFixture::kEntity);

private:
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_executor;
    MemoryPreferenceStore m_prefs;
    std::shared_ptr<const MetaRegistry> m_registry;
    std::unique_ptr<EntityRepo> m_entityRepo;
    std::unique_ptr<PresetDbRepo> m_presetRepo;
    std::unique_ptr<SharedPrefsUiStateRepo> m_uiState;
    std::shared_ptr<RecordReader> m_reader;
};

// The grid as a person sees it: a shown QTableView over a RecordTableModel
// that takes the rows of each load a controller publishes.
class BrowserGrid {
public:
    BrowserGrid();
    ~BrowserGrid();

    // Shows the rows of every finished load of `controller` from now on.
    void follow(EntityBrowserController& controller);
    // Calls `shown` once, when the view has painted the rows of the next
    // finished load.
    void whenRowsShown(std::function<void()> shown);

    // Shows no rows and forgets the last state (between measured loads).
    void clear();

    RecordTableModel& model() { return m_model; }
    QTableView& view() { return m_view; }
    const EntityBrowserState& lastState() const { return m_state; }
    // The milliseconds the model took to take the last rows (its reset and
    // the view's reaction to it).
    double lastResetMs() const { return m_lastResetMs; }

private:
    class PaintWatch;

    RecordTableModel m_model;
    QTableView m_view;
    EntityBrowserState m_state;
    std::unique_ptr<PaintWatch> m_watch;
    std::function<void()> m_shown;
    bool m_rowsPending = false;
    double m_lastResetMs = 0;
    QMetaObject::Connection m_connection;
};

// Makes a new controller of `session` in `controller` showing `entity`,
// the grid following it, and runs its `init` with the meter until the grid
// shows the rows; returns the milliseconds that took.
double openUntilShown(BrowserSession& session, BrowserGrid& grid, StallMeter& meter,
                      std::unique_ptr<EntityBrowserController>& controller,
                      const QString& entity = BrowserFixture::kEntity);

// A browser showing the whole entity: a session, a controller opened and a
// grid showing its rows.
struct ShownBrowser {
    ShownBrowser();
    ~ShownBrowser();

    // Runs `begin` with the meter until the grid shows the rows of the next
    // finished load; returns the milliseconds that took.
    double untilRowsShown(const std::function<void()>& begin);

    BrowserSession session;
    BrowserGrid grid;
    StallMeter meter;
    std::unique_ptr<EntityBrowserController> controller;
};

}  // namespace bench
