/*
 * Prepares a database of deals and cities and runs the entity browser on it, timing until the rows
 * are painted. The file is built once, on the first request for its path, and each BrowserSession
 * opens its own connection to it. A controller publishes states; BrowserGrid copies new rows into
 * its model and marks them as pending, and PaintWatch calls the waiting callback after the next
 * paint. The callback and the grid's connection therefore have to be in place before the action
 * that loads rows begins.
 */
#include "browser_fixture.h"

#include "bench_support.h"

#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include <QEvent>
#include <QHeaderView>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

// Steps a prepared insert once and makes it ready for the next row.
void stepInsert(sqlite3* db, sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        std::fprintf(stderr, "fixture insert failed: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    // A reset keeps the bound values, so each row has to bind every parameter again or it inherits
    // the previous row's.
    sqlite3_reset(stmt);
}

// The caller finalizes the statement. A failure ends the process, as a half-built fixture is of no
// use for measuring.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "fixture statement failed: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    return stmt;
}

// SQLite makes its own copy here, because callers pass temporaries that are gone before the
// statement is stepped. Indexes start at 1.
void bindText(sqlite3_stmt* stmt, int index, const QByteArray& text) {
    sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Needs the metadata tables to exist already. `total` is listed as a field though the deal table
// has no such column: its value comes from the formula, price times qty. city_id is shown through
// the lookup as the city's name.
void writeMetadata(sqlite3* db) {
    rawExec(db,
            "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, sidebar_order, "
            "default_sort_field, default_sort_asc, search_fields) VALUES "
            "('deal', 'deal', 'Deals', 'id', 'name', 1, 'id', 1, '[\"name\",\"code\"]'),"
            "('city', 'city', 'Cities', 'id', 'name', 2, 'id', 1, '[\"name\"]');"
            "INSERT INTO meta_field(entity_key, name, label, type, is_hidden, is_readonly, sort_order) VALUES "
            "('deal', 'id', 'ID', 'int', 1, 1, 0), ('deal', 'name', 'Name', 'text', 0, 0, 1),"
            "('deal', 'code', 'Code', 'text', 0, 0, 2), ('deal', 'city_id', 'City', 'int', 0, 0, 3),"
            "('deal', 'price', 'Price', 'real', 0, 0, 4), ('deal', 'qty', 'Quantity', 'int', 0, 0, 5),"
            "('deal', 'total', 'Total', 'real', 0, 1, 6),"
            "('city', 'id', 'ID', 'int', 1, 1, 0), ('city', 'name', 'Name', 'text', 0, 0, 1);"
            "INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field) VALUES "
            "('deal', 'city_id', 'city', 'name');"
            "INSERT INTO meta_formula(entity_key, field_name, select_expr) VALUES "
            "('deal', 'total', '{t}.\"price\" * {t}.\"qty\"');"
            "INSERT INTO app_meta(key, value) VALUES ('schema_version', '1');");
}

// All values follow from the row number, so every run sorts and searches the same data. Row 201 is
// named "Pear 591716", with code K-201, price 20.1 and quantity 1.
void writeRows(sqlite3* db) {
    static const std::array<const char*, 16> kWords = {"Берёза", "Сосна", "Ёлка",  "Дуб",  "Клён", "Ольха",
                                                       "Липа",   "Ясень", "Apple", "Pear", "Plum", "Cherry",
                                                       "Орех",   "Кедр",  "Пихта", "Aspen"};
    static const std::array<const char*, 8> kCities = {"Москва", "Берёзовский", "Тверь",  "Oslo",
                                                       "Казань", "Самара",      "Berlin", "Омск"};
    rawExec(db, "BEGIN");
    sqlite3_stmt* city = prepare(db, "INSERT INTO city(id, name) VALUES(?, ?)");
    for (int i = 1; i <= BrowserFixture::kTargets; ++i) {
        sqlite3_bind_int64(city, 1, i);
        // The number keeps names distinct although only eight words are used: city 1 is
        // "Берёзовский 1" and city 9 is "Берёзовский 9".
        bindText(city, 2, QByteArray(kCities[static_cast<size_t>(i % 8)]) + ' ' + QByteArray::number(i));
        stepInsert(db, city);
    }
    sqlite3_finalize(city);
    sqlite3_stmt* deal = prepare(db, "INSERT INTO deal(id, name, code, city_id, price, qty) VALUES(?, ?, ?, ?, ?, ?)");
    for (qint64 i = 1; i <= BrowserFixture::kRows; ++i) {
        sqlite3_bind_int64(deal, 1, i);
        // Multiplying by 7919 modulo the prime 1000003 scatters the numbers, so that name order is
        // unrelated to id order. They do not repeat for ids below the modulus.
        bindText(deal, 2,
                 QByteArray(kWords[static_cast<size_t>(i % 16)]) + ' ' + QByteArray::number((i * 7919) % 1000003));
        // Codes start again after 100,000 rows, so they are not unique in a larger table.
        bindText(deal, 3, "K-" + QByteArray::number(i % 100000));
        // Every hundredth deal has no city, which needs an explicit null because the previous
        // row's binding survives the reset. The others get an id from 1 to kTargets, all of which
        // were inserted above.
        if (i % 100 == 0)
            sqlite3_bind_null(deal, 4);
        else
            sqlite3_bind_int64(deal, 4, 1 + (i * 31) % BrowserFixture::kTargets);
        sqlite3_bind_double(deal, 5, static_cast<double>(i % 997) / 10.0);
        sqlite3_bind_int64(deal, 6, i % 50);
        stepInsert(db, deal);
    }
    sqlite3_finalize(deal);
    rawExec(db, "COMMIT");
}

// Owns the temporary folder for the whole run.
struct FixtureFile {
    ScratchDir dir;
    QString path;

    // The order matters: the schema calls create the tables that writeMetadata and writeRows fill,
    // and the checkpoint comes after all writes.
    FixtureFile() {
        path = dir.emptyFile(QStringLiteral("browser.bq"));
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        {
            // The block ends the executor's life before the raw handle takes over and the database
            // is disposed.
            Sqlite3Executor exec(*db);
            MetaRepo meta(exec);
            meta.ensureSchema();
            meta.ensureAppMeta();
            SyncLogStore(exec).ensureSchema();
            // The preset tables as every template database has them.
            exec.rawUpdate(QStringLiteral(
                "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
                "name TEXT NOT NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, "
                "filters_json TEXT, group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, "
                "is_template INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT);"
                "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"));
            exec.rawUpdate(
                QStringLiteral("CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT);"
                               "CREATE TABLE deal (id INTEGER PRIMARY KEY, name TEXT, code TEXT, "
                               "city_id INTEGER REFERENCES city(id), price REAL, qty INTEGER);"));
        }
        writeMetadata(db->connection()->handle());
        writeRows(db->connection()->handle());
        // Leaves the file whole, without a write-ahead log to replay.
        rawExec(db->connection()->handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
        // Closed here because each session opens the file itself; only the path is kept.
        db->dispose();
    }
};

}  // namespace

const QString& BrowserFixture::path() {
    // Created on the first call, so runs that do not use this fixture do not pay for it. The
    // folder is removed when the program exits.
    static FixtureFile file;
    return file.path;
}

// Members are built in order of need: the executor loads the registry, which the entity repository
// then uses. The reader is given the path rather than this connection, and is warmed up here so
// that the first measured read does not include it.
BrowserSession::BrowserSession(const QString& path) : m_db(SqliteDb::openEncrypted(path)) {
    m_executor = std::make_unique<Sqlite3Executor>(*m_db);
    m_registry = std::make_shared<const MetaRegistry>(MetaRepo(*m_executor).loadRegistry());
    m_entityRepo = std::make_unique<EntityRepo>(*m_executor, m_registry, m_prefs);
    m_presetRepo = std::make_unique<PresetDbRepo>(*m_executor);
    m_uiState = std::make_unique<SharedPrefsUiStateRepo>(m_prefs, path);
    m_reader = std::make_shared<RecordReader>(path);
    m_reader->warmUp();
}

BrowserSession::~BrowserSession() {
    // Closed explicitly, because the pointer is shared with the controllers' reads and dropping
    // this reference alone might not end the reader.
    m_reader->closeNow();
    m_reader.reset();
    m_uiState.reset();
    m_presetRepo.reset();
    m_entityRepo.reset();
    m_executor.reset();
    m_db->dispose();
}

// Borrowed from the session, which closes it when it ends.
sqlite3* BrowserSession::handle() const { return m_db->connection()->handle(); }

// The controller works on repositories owned by the session, so it must be destroyed before the
// session is.
std::unique_ptr<EntityBrowserController> BrowserSession::controller(const QString& entity) {
    return std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
        BrowserRecordStore(*m_entityRepo), TableViewChoices(*m_presetRepo, *m_uiState), m_registry,
        BrowserReads(m_reader, *m_entityRepo), entity, std::make_shared<const EntityBrowserMessages>(),
        [](const QString& text) { std::fprintf(stderr, "browser message: %s\n", qPrintable(text)); }});
}

// Tells the grid when its viewport has painted.
class BrowserGrid::PaintWatch : public QObject {
public:
    explicit PaintWatch(BrowserGrid& grid) : m_grid(grid) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the event before the viewport handles it, so nothing has been drawn yet.
        // The queued call runs once control is back in the event loop, after the paint.
        if (event->type() == QEvent::Paint) {
            // After the paint itself.
            const bool result = QObject::eventFilter(watched, event);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Paints caused by anything but new rows, such as the first showing of the
                    // window, are ignored, as are those for which nobody is waiting.
                    if (!m_grid.m_rowsPending || !m_grid.m_shown) return;
                    m_grid.m_rowsPending = false;
                    // Taken out of the grid before it is called, so the callback runs once and may
                    // itself register the next one.
                    auto shown = std::move(m_grid.m_shown);
                    m_grid.m_shown = nullptr;
                    shown();
                },
                Qt::QueuedConnection);
            return result;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BrowserGrid& m_grid;
};

// A fixed size, so that each run paints the same area.
BrowserGrid::BrowserGrid() : m_watch(std::make_unique<PaintWatch>(*this)) {
    m_view.setModel(&m_model);
    m_view.viewport()->installEventFilter(m_watch.get());
    m_view.resize(1200, 800);
    m_view.show();
}

// Both links lead back to this object, through the captured `this` and the watch, so they are cut
// before its members go.
BrowserGrid::~BrowserGrid() {
    QObject::disconnect(m_connection);
    m_view.viewport()->removeEventFilter(m_watch.get());
}

void BrowserGrid::follow(EntityBrowserController& controller) {
    QObject::disconnect(m_connection);
    // The controller's present state becomes the baseline, so only refreshes after this point
    // count as new rows.
    m_state = controller.state();
    m_connection = QObject::connect(
        &controller, &EntityBrowserController::stream, &m_view, [this](const EntityBrowserState& state) {
            // Compared with the previous state before that is overwritten: a changed dataRefresh
            // means new rows, and a patch is asked for relative to the refresh the grid already
            // has.
            const bool newRows = state.dataRefresh != m_state.dataRefresh;
            const RowPatch* patch = state.patchFrom(m_state.dataRefresh);
            m_state = state;
            // Changes that do not concern the rows, and states still loading, leave the model
            // alone.
            if (!newRows || state.loadingRows) return;
            if (patch) {
                // A saved record's row, in place.
                m_model.patchRow(patch->keyColumn, patch->id, patch->values, patch->labels);
                m_rowsPending = true;
                // Requests a paint even if the patched row is out of view; without one the waiting
                // callback would not run.
                m_view.viewport()->update();
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            m_model.setRows(state.rows);
            // Covers the model reset alone, not the paint after it. A patched row leaves the
            // figure of the last full reset in place.
            m_lastResetMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            m_rowsPending = true;
            m_view.viewport()->update();
        });
}

// Disconnects first, so no further state can refill the model, and drops any waiting callback. The
// grid can then follow another controller.
void BrowserGrid::clear() {
    QObject::disconnect(m_connection);
    m_model.setRows({});
    m_state = {};
    m_rowsPending = false;
    m_shown = nullptr;
}

void BrowserGrid::whenRowsShown(std::function<void()> shown) {
    // Clears the mark left by earlier rows, so a late repaint of them does not count as the answer
    // to the coming action.
    m_rowsPending = false;
    m_shown = std::move(shown);
}

// The caller keeps the controller through the reference; one held there before is replaced. Both
// the subscription and the callback precede init(), so the first rows cannot arrive unnoticed.
double openUntilShown(BrowserSession& session, BrowserGrid& grid, StallMeter& meter,
                      std::unique_ptr<EntityBrowserController>& controller, const QString& entity) {
    controller = session.controller(entity);
    grid.follow(*controller);
    return meter.runUntilFinished([&](const std::function<void()>& finish) {
        grid.whenRowsShown(finish);
        controller->init();
    });
}

ShownBrowser::ShownBrowser() {
    openUntilShown(session, grid, meter, controller);
    // Makes sure that later figures refer to the full table and not to a partly loaded one.
    if (grid.lastState().rows.size() != BrowserFixture::kRows) {
        std::fprintf(stderr, "the browser shows %lld rows\n", static_cast<long long>(grid.lastState().rows.size()));
        std::abort();
    }
}

ShownBrowser::~ShownBrowser() {
    // The grid stops listening before the controller is disposed, so it does not react to states
    // sent while shutting down.
    grid.clear();
    controller->dispose();
}

// `begin` must lead to a state with a new dataRefresh, because `finish` is called only after such
// rows are painted.
double ShownBrowser::untilRowsShown(const std::function<void()>& begin) {
    return meter.runUntilFinished([&](const std::function<void()>& finish) {
        grid.whenRowsShown(finish);
        begin();
    });
}

}  // namespace bench
