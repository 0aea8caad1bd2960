/*
 * Builds a browser controller over a small encrypted database and gives tests the means to steer
 * and watch it. SetUp makes the tables first and then the repositories and the reader; the
 * controller itself is made on the first call of controller(), so a test can still change the
 * registry or the preferences before that. Messages and published states gather in lists, while
 * the spin helpers run the Qt event loop so that pending work can go on. TearDown drops the
 * controller before the parts it uses. ReadHold stands apart and stalls read results, so that a
 * test can act while a read is under way.
 */
#pragma once

#include "application/cloud/cloud_sync_coordinator.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/manual_timer_clock.h"
#include "support/preset_tables.h"
#include "support/wait_guard.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <chrono>

#include <memory>

// Holds back every read result of a record reader once armed, until
// released (the reader's result hold); lets the reader go when it ends.
class ReadHold {
public:
    // The hook captures this object, which is why copying is deleted and the destructor takes the
    // hook away again. The reader is held by reference and must outlive the hold.
    explicit ReadHold(RecordReader& reader) : m_reader(reader) {
        reader.setResultHold([this](quint64) -> QCoro::Task<> {
            if (!m_armed) co_return;
            // Counts each result that arrives once armed, also after the release, and never goes
            // down. A test can wait for it to rise to know that a read has reached the hold.
            ++m_held;
            // Checks the flag about every 5 ms of real time, so a held result goes on shortly
            // after release(), not within it. Nothing sets m_released back, so one hold serves for
            // a single stall.
            while (!m_released) {
                QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await std::move(pause);
            }
        });
    }
    ~ReadHold() { m_reader.setResultHold({}); }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    void arm() { m_armed = true; }
    void release() { m_released = true; }
    int held() const { return m_held; }

private:
    RecordReader& m_reader;
    bool m_armed = false;
    bool m_released = false;
    int m_held = 0;
};

// An encrypted database with the preset tables, "item" (a lookup to "city",
// a hidden "note" that is searched but not shown, a real "price") and
// "city"; a controller over it with its own record reader, collecting the
// messages it shows and the states it publishes.
class EntityBrowserTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        createPresetTables(exec());
        // The rows cover the odd cases: names in Cyrillic and Greek, missing codes, cities and
        // prices, and item 6 pointing to city 99, which has no row. The letters "abc" occur in the
        // note of item 5 and, with a capital, in the name of item 7.
        for (const char* sql : {
                 "CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, code TEXT, city_id INTEGER, price REAL, "
                 "note TEXT)",
                 "INSERT INTO city VALUES (1, 'Москва'), (2, 'Oslo')",
                 "INSERT INTO item VALUES (1, 'Apple', 'X1', 1, 3.5, NULL), (2, 'ЁЖИК большой', 'y2', 2, 10, NULL),"
                 " (3, 'ΟΔΥΣΣΕΥΣ', NULL, NULL, 1, NULL), (4, 'Pear', 'A-7', 2, 3, NULL),"
                 " (5, 'Zed', NULL, NULL, NULL, 'has abc inside'), (6, 'Kiwi', NULL, 99, NULL, NULL),"
                 " (7, 'Abcde', NULL, NULL, 23.5, NULL)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        m_entityRepo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
        m_presetRepo = std::make_unique<PresetDbRepo>(exec());
        m_uiState = std::make_unique<SharedPrefsUiStateRepo>(m_prefs, dbPath());
        m_reader = std::make_shared<RecordReader>(dbPath());
    }
    void TearDown() override {
        // The controller goes first because it was built on the repositories, the reader, the
        // coordinator and the clock.
        m_controller.reset();
        // Closed here, as the session closes it in the program: a read still
        // awaited by a coroutine that never resumes keeps the reader alive,
        // and its thread must not be reading while the process ends.
        if (m_reader) m_reader->closeNow();
        m_reader.reset();
        // Lets events that are still queued run while the repositories exist.
        QCoreApplication::processEvents();
        m_presetRepo.reset();
        m_entityRepo.reset();
        EncryptedDbTest::TearDown();
    }

    static FieldMeta field(const char* name, FieldType type = FieldType::Text, bool hidden = false) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.type = type;
        f.isHidden = hidden;
        return f;
    }
    // Builds a new value on each call, so a test may alter its registry without touching
    // another's. Tests address fields by index, so the order of the lists is part of the contract:
    // in "item", name is 1, code is 2 and note is 5.
    static MetaRegistry registry() {
        EntityMeta city;
        city.entityKey = city.tableName = QStringLiteral("city");
        city.title = QStringLiteral("Cities");
        city.keyField = QStringLiteral("name");
        city.sidebarOrder = 2;
        city.fields = {field("id", FieldType::Int, true), field("name")};

        EntityMeta item;
        item.entityKey = item.tableName = QStringLiteral("item");
        item.title = QStringLiteral("Items");
        item.keyField = QStringLiteral("name");
        item.sidebarOrder = 1;
        item.fields = {field("id", FieldType::Int, true),
                       field("name"),
                       field("code"),
                       field("city_id", FieldType::Int),
                       field("price", FieldType::Real),
                       field("note", FieldType::Text, true)};
        item.lookups = {LookupFieldMeta{QStringLiteral("city_id"), QStringLiteral("city"), QStringLiteral("name"),
                                        std::nullopt, false}};
        item.searchFields = {QStringLiteral("name"), QStringLiteral("code"), QStringLiteral("price"),
                             QStringLiteral("note")};
        // Sorting by id gives the rows a known order, on which tests that click a grid line by
        // number depend.
        item.defaultSort = SortSpec{QStringLiteral("id"), true};
        return {{city.entityKey, city}, {item.entityKey, item}};
    }

    // Builds the controller on the first call and returns the same one afterwards. The initial
    // entity counts in that first call only; a test that wants another one must pass it before
    // anything else, init() included, calls this without an argument.
    EntityBrowserController& controller(std::optional<QString> initial = QStringLiteral("item")) {
        if (!m_controller) {
            m_controller = std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
                BrowserRecordStore(*m_entityRepo), TableViewChoices(*m_presetRepo, *m_uiState), m_registry,
                BrowserReads(m_reader, *m_entityRepo), std::move(initial),
                std::make_shared<const EntityBrowserMessages>(), [this](const QString& text) { m_toasts << text; },
                &m_coordinator, nullptr, nullptr, &m_browserClock});
            // Connected right after construction and before init(), so the states published while
            // starting up are recorded as well.
            QObject::connect(m_controller.get(), &EntityBrowserController::stream,
                             [this](const EntityBrowserState& s) { m_published << s; });
        }
        return *m_controller;
    }
    void init() { waitForTask(controller().init()); }

    // Runs the event loop until `done` holds or `ms` pass.
    static bool spinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
        // Measures real time, not the manual browser clock. The condition is tested before any
        // event is processed and once more at the end, so one that already holds returns at once
        // and one met in the last round still counts. It may run many times and should change
        // nothing that matters.
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    static void spinFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // The ids of the shown rows, in order.
    QList<qint64> shownIds() const {
        // Uses m_controller directly and does not create it, so controller() must have been called
        // before. An id that is no integer shows up as -1.
        QList<qint64> out;
        const RecordRows& rows = m_controller->state().rows;
        const int column = rows.columnIndex(QStringLiteral("id"));
        for (qsizetype r = 0; r < rows.size(); ++r) out << rows.value(r, column).toInteger().value_or(-1);
        return out;
    }
    QString uiStateKey(const QString& entity) const { return m_uiState->key(entity); }

    // Writes entities into the metadata tables (replacing what is there), so
    // that a registry read from the file holds them.
    void storeMeta(const MetaRegistry& entities) {
        // The tables must exist before the deletes below can run.
        MetaRepo(exec()).ensureSchema();
        for (const char* table : {"meta_entity", "meta_field", "meta_lookup"})
            exec().rawUpdate(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        for (const EntityMeta& e : entities) {
            exec().rawInsert(
                QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, "
                               "key_field, sidebar_order, sidebar_hidden) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                {e.entityKey, e.tableName, e.title, e.primaryKey, e.keyField, e.sidebarOrder, e.sidebarHidden});
            // Starts again at 0 for each entity and follows the list order: for "item", id gets 0,
            // name 1 and note 5. The sortOrder of the field itself is not written, and the label
            // column receives the field's name, so a label set on the metadata is not stored.
            qint64 order = 0;
            for (const FieldMeta& f : e.fields)
                exec().rawInsert(QStringLiteral("INSERT INTO meta_field(entity_key, name, label, type, is_hidden, "
                                                "sort_order) VALUES(?, ?, ?, ?, ?, ?)"),
                                 {e.entityKey, f.name, f.name, storedName(f.type), f.isHidden, order++});
            // Only the field, the target entity and the label field are written; other settings of
            // a lookup do not reach the file.
            for (const LookupFieldMeta& l : e.lookups)
                exec().rawInsert(QStringLiteral("INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, "
                                                "label_field) VALUES(?, ?, ?, ?)"),
                                 {e.entityKey, l.fieldName, l.lookupEntity, l.labelField});
        }
    }

    // The virtual time of the browser's own timers.
    ManualTimerClock m_browserClock;
    // A coordinator whose passes do nothing; tests send its updates.
    CloudSyncCoordinator m_coordinator{
        [] {}, [](QString) -> QCoro::Task<> { co_return; },
        []() -> QCoro::Task<std::optional<nlohmann::ordered_json>> { co_return std::nullopt; }};
    MemoryPreferenceStore m_prefs;
    // The repository and the controller are given this same pointer, and tests change the metadata
    // through it.
    std::shared_ptr<MetaRegistry> m_registry = std::make_shared<MetaRegistry>(registry());
    std::unique_ptr<EntityRepo> m_entityRepo;
    std::unique_ptr<PresetDbRepo> m_presetRepo;
    std::unique_ptr<SharedPrefsUiStateRepo> m_uiState;
    std::shared_ptr<RecordReader> m_reader;
    std::unique_ptr<EntityBrowserController> m_controller;
    QStringList m_toasts;
    // Holds copies in the order of publishing, so a test can look at states between the first and
    // the last.
    QList<EntityBrowserState> m_published;
};
