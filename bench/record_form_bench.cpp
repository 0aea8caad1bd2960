// The record form over an entity of 200 fields in 5 tabs, on a real
// encrypted file, shown offscreen: building it (widgets, first layout and
// show), and switching to another record of the same entity, which only
// refills the editors. Times are the UI thread's CPU time; the switch is
// also compared with reading the same record through raw SQLCipher.
#include "bench_support.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/record_form/field_editor.h"

#include <QApplication>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

// WideForm numbers the fields and places the tabs by kFields / kTabs, here 200 / 5 = 40 fields to
// a tab; with a remainder the last tab would hold the surplus fields.
constexpr int kFields = 200;
constexpr int kTabs = 5;

// A host that only reads: the benchmark saves nothing.
class ReadOnlyHost : public RecordFormHost {
public:
    QCoro::Task<> patchDetailField(QString, SqlValue, std::optional<SqlValue>) override { co_return; }
    void beginTextEdit() override {}
    void setFormCommitHook(FormCommitHook) override {}
    void unregisterFormCommitHook() override {}
    QCoro::Task<> runFieldAction(QString) override { co_return; }
    QCoro::Task<> runFormAction(QString) override { co_return; }
    std::optional<SqlValue> selectedId() const override { return selected; }
    int relationsRefresh() const override { return 0; }
    std::optional<SqlValue> selected;
};

// The types repeat in a cycle of eight: f0 is Text, f1 Int, f8 Text again. requireRefilled()
// relies on f1 being Int, since it expects the text of the number i * 100 + r.
FieldType typeOf(int i) {
    static constexpr FieldType kTypes[] = {FieldType::Text,     FieldType::Int,  FieldType::Real, FieldType::Date,
                                           FieldType::Datetime, FieldType::Bool, FieldType::Text, FieldType::Real};
    return kTypes[i % 8];
}

// An entity "wide" with 200 fields (every sixth with a display format) in
// 5 tabs, and two records with every field filled.
struct WideForm {
    // Declared first so that destruction, which runs in reverse, drops repo before exec, exec
    // before db, and the directory with the file last.
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MetaRegistry> registry;
    std::unique_ptr<EntityRepo> repo;
    EntityMeta meta;

    WideForm() {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("wide.bq")));
        exec = std::make_unique<Sqlite3Executor>(*db);
        meta.entityKey = meta.tableName = QStringLiteral("wide");
        FieldMeta id;
        id.name = QStringLiteral("id");
        id.type = FieldType::Int;
        meta.fields << id;
        QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY")};
        for (int i = 0; i < kFields; ++i) {
            FieldMeta f;
            f.name = QStringLiteral("f%1").arg(i);
            f.label = QStringLiteral("Field number %1").arg(i);
            f.type = typeOf(i);
            f.width = i % 3 == 0 ? 1.0 : 0.5;
            // Leaves one number free before the first field of tabs 2 to 5: f39 gets 39 and f40
            // gets 40 + 40 / 40 = 41, so 40 stays open for the tab item placed below.
            f.sortOrder = i + i / (kFields / kTabs);
            // Real falls on i % 8 = 2 or 7 and Text on 0 or 6, so money goes to f2, f26, f50 and
            // on, and link to f0, f6, f24, f30 and on.
            if (f.type == FieldType::Real && i % 6 == 2) f.displayFormat = QStringLiteral("money");
            if (f.type == FieldType::Text && i % 6 == 0) f.displayFormat = QStringLiteral("link");
            meta.fields << f;
            // TEXT whatever type the field has: SQLite's column affinity turns a bound number into
            // text on insert, so 101 in f1 is stored as '101'.
            columns << f.name + QStringLiteral(" TEXT");
        }
        // Four items make five tabs, because the fields before the first item form a section of
        // their own. Tab 1 sits at 1 * 41 - 1 = 40 and Tab 4 at 163, numbers that sortOrder skips.
        for (int t = 1; t < kTabs; ++t)
            meta.formLayoutItems << FormLayoutItemMeta{FormLayoutItemKind::Tab, QStringLiteral("Tab %1").arg(t),
                                                       t * (kFields / kTabs + 1) - 1, false};
        exec->rawUpdate(QStringLiteral("CREATE TABLE wide (%1)").arg(columns.join(QStringLiteral(", "))));
        // Records 1 and 2 differ in every field, so a switch between them gives each editor a new
        // value: f1 goes from 101 to 102, f2 from 21.5 to 22.5 and the Bool f5 from 1 to 0.
        for (int r = 1; r <= 2; ++r) {
            QStringList names{QStringLiteral("id")};
            QStringList marks{QStringLiteral("?")};
            SqlArgs args{SqlValue(r)};
            for (int i = 0; i < kFields; ++i) {
                names << QStringLiteral("f%1").arg(i);
                marks << QStringLiteral("?");
                switch (typeOf(i)) {
                case FieldType::Int: args.push_back(SqlValue(qint64(i * 100 + r))); break;
                case FieldType::Real: args.push_back(SqlValue(i * 10.25 + r)); break;
                case FieldType::Date: args.push_back(SqlValue(QStringLiteral("2024-03-0%1").arg(r))); break;
                case FieldType::Datetime:
                    args.push_back(SqlValue(QStringLiteral("2024-03-0%1T14:07:31").arg(r)));
                    break;
                case FieldType::Bool: args.push_back(SqlValue(r % 2)); break;
                default: args.push_back(SqlValue(QStringLiteral("value %1 of record %2").arg(i).arg(r)));
                }
            }
            exec->rawInsert(QStringLiteral("INSERT INTO wide (%1) VALUES (%2)")
                                .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                            args);
        }
        // Built last because the registry takes a copy of meta; a field added after this would not
        // reach the repository.
        registry = std::make_shared<MetaRegistry>(MetaRegistry{{meta.entityKey, meta}});
        repo = std::make_unique<EntityRepo>(*exec, registry, prefs);
    }

    SqlRow record(qint64 id) { return *repo->getById(meta.entityKey, SqlValue(id)); }
};

// A window with the form, shown offscreen at 1000 x 800.
struct ShownForm {
    // Declared before window, so the form, a child of window, is destroyed while its host still
    // exists.
    ReadOnlyHost host;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    DynamicForm* form;

    ShownForm(const EntityMeta& meta, const SqlRow& record, qint64 id) {
        host.selected = SqlValue(id);
        auto* column = new QVBoxLayout(window.get());
        form = new DynamicForm(host, window.get());
        column->addWidget(form);
        column->addStretch(1);
        window->resize(1000, 800);
        form->setInputs(DynamicFormInputs{meta, record, 0, false});
        window->show();
        // show() leaves layout and paint events in the queue; running them here puts them inside
        // the time that BM_RecordFormBuild takes.
        QApplication::processEvents();
    }
};

// Proves what a switch did: the same FieldEditor object for f1 means the editors were kept, and
// its text has to be that of the new record. A failure throws, which ends the benchmark.
void requireRefilled(DynamicForm& form, FieldEditor* first, const QString& text) {
    if (form.editorFor(QStringLiteral("f1")) != first) throw std::runtime_error("the editors were rebuilt");
    if (form.editorFor(QStringLiteral("f1"))->text() != text) throw std::runtime_error("the editor was not refilled");
}

void BM_RecordFormBuild(benchmark::State& state) {
    WideForm wide;
    const SqlRow record = wide.record(1);
    double ms = 0;
    for (auto _ : state) {
        const double start = bench::threadCpuMs();
        auto shown = std::make_unique<ShownForm>(wide.meta, record, 1);
        ms += bench::threadCpuMs() - start;
        state.PauseTiming();
        if (shown->form->sectionTitles().size() != kTabs) throw std::runtime_error("wrong number of tabs");
        shown.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["build_ms"] = ms / static_cast<double>(state.iterations());
    // Built and shown in one go on the UI thread: one stall.
    bench::holdTo(state, "build_ms", bench::kUiStallTargetMs);
}

void BM_RecordFormSwitchRecord(benchmark::State& state) {
    WideForm wide;
    ShownForm shown(wide.meta, wide.record(1), 1);
    FieldEditor* first = shown.form->editorFor(QStringLiteral("f1"));
    sqlite3* handle = wide.db->connection()->handle();
    QStringList names{QStringLiteral("id")};
    for (int i = 0; i < kFields; ++i) names << QStringLiteral("\"f%1\"").arg(i);
    const QByteArray sql = QStringLiteral("SELECT %1 FROM \"wide\" WHERE \"id\" = ?").arg(names.join(", ")).toUtf8();
    // The form starts on record 1, so the first switch goes to 2 and later ones alternate; showing
    // the same record twice would measure no refill.
    qint64 next = 2;
    bench::RatioTimer timer(state);
    double refillMs = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                const double start = bench::threadCpuMs();
                shown.host.selected = SqlValue(next);
                shown.form->setInputs(DynamicFormInputs{wide.meta, wide.record(next), 0, false});
                refillMs += bench::threadCpuMs() - start;
            },
            [&] {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2(handle, sql.constData(), -1, &stmt, nullptr);
                sqlite3_bind_int64(stmt, 1, next);
                benchmark::DoNotOptimize(bench::stepAllRows(stmt));
                sqlite3_finalize(stmt);
            });
        state.PauseTiming();
        // f1 holds 1 * 100 + r, so record 2 must show 102. next changes after this check, since
        // both lambdas and the check have to mean the same record.
        requireRefilled(*shown.form, first, QString::number(100 + next));
        next = next == 1 ? 2 : 1;
        state.ResumeTiming();
    }
    timer.report(bench::kNoTarget);
    state.counters["switch_ms"] = refillMs / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_RecordFormBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RecordFormSwitchRecord)->Unit(benchmark::kMillisecond)->Iterations(40);
