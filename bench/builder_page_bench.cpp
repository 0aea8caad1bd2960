// The builder page on a database of 300 tables, the first (selected) one
// with 500 fields and a form, lookups, collections, rules and actions:
// - BM_BuilderPageOpenAndSwitch opens the page and switches tables through
//   the left list (big, small, big, ...); StallMeter records the longest
//   UI-thread stall from the page's creation to the last switch shown. The
//   page is drawn in the app's light theme, as the program draws it.
// - BM_BuilderSelectBigTable reads the big table's lists as a switch does,
//   beside raw SQLCipher running the same statements (and the same write of
//   the last selected table) and decoding the same values.
#include "bench_support.h"
#include "stall_meter.h"

#include "app/app_theme.h"
#include "application/builder/builder_page_state.h"
#include "application/db/db_session_provider.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_entity_list_view.h"
#include "presentation/features/builder/builder_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

constexpr int kTables = 300;
constexpr int kBigFields = 500;

QString key(int i) { return QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')); }

// The database, built once per process.
class BuilderFixture {
public:
    static BuilderFixture& instance() {
        static BuilderFixture fixture;
        return fixture;
    }
    const std::shared_ptr<SqliteDb>& db() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    BuilderFixture() {
        m_path = m_dir.emptyFile(QStringLiteral("builder.bq"));
        m_db = SqliteDb::openEncrypted(m_path);
        Sqlite3Executor exec(*m_db);
        MetaRepo(exec).ensureSchema();
        MetaRepo(exec).ensureRuleTable();
        sqlite3* h = m_db->connection()->handle();
        bench::rawExec(h, "BEGIN");
        for (int i = 0; i < kTables; ++i) {
            const QString k = key(i);
            exec.rawInsert(QStringLiteral("INSERT INTO meta_entity (entity_key, table_name, title, primary_key, "
                                          "key_field, search_fields) VALUES (?, ?, ?, 'id', 'f0', '[\"f0\",\"f1\"]')"),
                           {k, k, QStringLiteral("Table %1").arg(i)});
            const int fields = i == 0 ? kBigFields : 5;
            QStringList columns{QStringLiteral("\"id\" INTEGER PRIMARY KEY AUTOINCREMENT")};
            for (int f = 0; f < fields; ++f) {
                exec.rawInsert(QStringLiteral("INSERT INTO meta_field (entity_key, name, label, type, is_nullable, "
                                              "is_readonly, is_hidden, width, display_format, sort_order) VALUES "
                                              "(?, ?, ?, ?, 1, 0, 0, 0.5, NULL, ?)"),
                               {k, QStringLiteral("f%1").arg(f), QStringLiteral("Field %1").arg(f),
                                f % 3 == 0 ? QStringLiteral("text") : QStringLiteral("int"), f * 2});
                columns << QStringLiteral("\"f%1\" TEXT").arg(f);
            }
            exec.rawUpdate(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(k, columns.join(QStringLiteral(", "))));
        }
        const QString big = key(0);
        for (int n = 0; n < 20; ++n) {
            exec.rawInsert(QStringLiteral("INSERT INTO meta_form_layout_item (entity_key, kind, label, sort_order, "
                                          "is_hidden) VALUES (?, ?, ?, ?, 0)"),
                           {big, n % 2 ? QStringLiteral("tab") : QStringLiteral("divider"),
                            QStringLiteral("Item %1").arg(n), n * 50 + 1});
            exec.rawInsert(QStringLiteral("INSERT INTO meta_lookup (entity_key, field_name, lookup_entity, "
                                          "label_field, lookup_enable_search) VALUES (?, ?, ?, 'f0', 1)"),
                           {big, QStringLiteral("f%1").arg(n * 3 + 1), key(n + 1)});
            exec.rawInsert(QStringLiteral("INSERT INTO meta_rule (entity_key, scope, field_name, excluded_fields, "
                                          "when_expr, message, enabled, sort_order) VALUES (?, 'record', ?, "
                                          "'[\"f1\",\"f2\"]', '{t}.\"f1\" > 1', 'No', 1, ?)"),
                           {big, QStringLiteral("f%1").arg(n), n});
            exec.rawInsert(QStringLiteral("INSERT INTO meta_action (entity_key, action_id, event, field_name, "
                                          "actions_json, sort_order) VALUES (?, ?, 'field_change', ?, "
                                          "'[{\"type\":\"sql\",\"sql\":\"UPDATE x SET y = 1\"}]', ?)"),
                           {big, QStringLiteral("a%1").arg(n), QStringLiteral("f%1").arg(n), n});
            exec.rawInsert(QStringLiteral("INSERT INTO meta_formula (entity_key, field_name, select_expr) VALUES (?, "
                                          "?, '1')"),
                           {big, QStringLiteral("f%1").arg(n * 5)});
        }
        for (int n = 0; n < 5; ++n) {
            exec.rawInsert(
                QStringLiteral("INSERT INTO meta_relation (entity_key, name, child_entity, "
                               "foreign_key_in_child, fixed_preset, sort_order, display_fields) VALUES (?, ?, ?, "
                               "'f1', '{}', ?, '[\"f0\"]')"),
                {big, QStringLiteral("Rel %1").arg(n), key(n + 30), n});
            exec.rawInsert(QStringLiteral("INSERT INTO meta_form_action (entity_key, action_id, label, sort_order, "
                                          "is_hidden, form_width) VALUES (?, ?, ?, ?, 0, 0.5)"),
                           {big, QStringLiteral("btn%1").arg(n), QStringLiteral("Button %1").arg(n), n * 100 + 3});
        }
        bench::rawExec(h, "COMMIT");
    }

    bench::ScratchDir m_dir;
    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
};

// The app's light theme (palette, then style sheet, as the app sets them)
// for the scope's lifetime; the previous ones come back after it, so that
// later benchmarks of the run draw as before.
class AppThemeScope {
public:
    AppThemeScope() : m_palette(QApplication::palette()), m_styleSheet(qApp->styleSheet()) {
        const auto brightness = UiThemeBrightness::light;
        const AppTheme theme = buildAppTheme(UiThemeColors::fromBase(QColor(0x15, 0x65, 0xC0), brightness), brightness);
        QApplication::setPalette(theme.palette);
        qApp->setStyleSheet(theme.styleSheet);
    }
    ~AppThemeScope() {
        qApp->setStyleSheet(m_styleSheet);
        QApplication::setPalette(m_palette);
    }

private:
    QPalette m_palette;
    QString m_styleSheet;
};

// The program shows its shell before the builder can be opened, so Qt's
// one-time set-up of the process (the style sheet's first parse, the fonts,
// the style's first polish and paint) is paid before the page's first
// opening. A plain widget of the same style, shown and painted here before
// the meter starts, pays it; nothing of the page is built here, and all the
// page does stays inside the measure.
void showPlainWidget() {
    QWidget plain;
    auto* column = new QVBoxLayout(&plain);
    column->addWidget(new QLabel(QStringLiteral("Brelloquin"), &plain));
    column->addWidget(new QPushButton(QStringLiteral("OK"), &plain));
    plain.resize(400, 300);
    plain.show();
    QCoreApplication::processEvents();
}

void BM_BuilderPageOpenAndSwitch(benchmark::State& state) {
    BuilderFixture& fixture = BuilderFixture::instance();
    DbSessionProvider sessions;
    sessions.set(std::make_shared<DbSession>(fixture.path(), 1, fixture.db()));
    const AppThemeScope theme;
    showPlainWidget();
    bench::StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BuilderPage::Options options;
        options.environment.sessions = &sessions;
        std::unique_ptr<BuilderPage> page;
        state.ResumeTiming();
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            page = std::make_unique<BuilderPage>(options);
            page->resize(1280, 720);
            page->show();
            auto* list = page->findChild<BuilderEntityListView*>(QStringLiteral("builderEntityList"));
            // Once loaded: six switches, one per event-loop turn, big table
            // last.
            auto steps = std::make_shared<int>(0);
            auto* ticker = new QTimer(page.get());
            ticker->setInterval(20);
            QObject::connect(ticker, &QTimer::timeout, page.get(), [&, list, steps, ticker, finish] {
                if (page->state().loading()) return;
                if (*steps == 6) {
                    ticker->stop();
                    finish();
                    return;
                }
                emit list->selectRequested(*steps % 2 == 0 ? 1 + *steps : 0);
                ++*steps;
            });
            ticker->start();
        });
        stall.note(meter);
        if (page->state().selectedEntityKey() != key(0) || page->state().fields().size() != kBigFields)
            state.SkipWithError("the page did not end on the big table");
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["run_ms"] = total / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

// The statements a switch to a table runs, in its order.
void rawSelect(sqlite3* db, const QString& entityKey, std::vector<SqlValue>& values) {
    static const char* queries[] = {
        "SELECT * FROM meta_field WHERE entity_key = ? ORDER BY sort_order, id",
        "SELECT * FROM meta_form_layout_item WHERE entity_key = ? ORDER BY sort_order, id",
        "SELECT * FROM meta_formula WHERE entity_key = ? ORDER BY id",
        "SELECT * FROM meta_relation WHERE entity_key = ? ORDER BY sort_order, id",
        "SELECT * FROM meta_form_action WHERE entity_key = ? ORDER BY sort_order, id",
        "SELECT * FROM meta_form_relation_item WHERE entity_key = ? ORDER BY sort_order, id",
        "SELECT * FROM meta_lookup WHERE entity_key = ? ORDER BY id",
        "CREATE TABLE IF NOT EXISTS \"meta_rule\" (\"id\" INTEGER)",
        "PRAGMA table_info(\"meta_rule\")",
        "SELECT * FROM meta_rule WHERE entity_key = ? ORDER BY sort_order, id",
        "SELECT * FROM meta_action WHERE entity_key = ? ORDER BY sort_order, id",
    };
    const QByteArray keyUtf8 = entityKey.toUtf8();
    bench::rawExec(db,
                   "INSERT INTO app_meta(key, value) VALUES('builder_last_entity_key', 't000') ON "
                   "CONFLICT(key) DO UPDATE SET value = excluded.value");
    for (const char* sql : queries) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        if (sqlite3_bind_parameter_count(stmt) > 0)
            sqlite3_bind_text(stmt, 1, keyUtf8.constData(), int(keyUtf8.size()), SQLITE_STATIC);
        bench::appendRowValues(stmt, values);
        sqlite3_finalize(stmt);
    }
}

void BM_BuilderSelectBigTable(benchmark::State& state) {
    BuilderFixture& fixture = BuilderFixture::instance();
    DbSessionProvider sessions;
    sessions.set(std::make_shared<DbSession>(fixture.path(), 1, fixture.db()));
    builder::BuilderPageState::Environment environment;
    environment.sessions = &sessions;
    builder::BuilderPageState page(environment);
    page.reload();
    sqlite3* handle = fixture.db()->connection()->handle();
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run([&] { page.selectEntity(key(0)); },
                  [&] {
                      std::vector<SqlValue> values;
                      rawSelect(handle, key(0), values);
                      benchmark::DoNotOptimize(values.size());
                  });
    }
    timer.report(bench::kNoTarget);
    if (page.fields().size() != kBigFields || page.error()) state.SkipWithError("the big table did not load");
}

}  // namespace

BENCHMARK(BM_BuilderPageOpenAndSwitch)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BuilderSelectBigTable)->Unit(benchmark::kMillisecond)->Iterations(30);
