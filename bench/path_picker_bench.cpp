// The path picker and the formula builder's Fields tab over the largest
// field-path tree of the tree benchmark's schema (40 tables of 25 fields,
// six lookups and three collections each; depth 3 with collection
// aggregates): opening the dialog and expanding the biggest node, then one
// of its children, one step per event-loop turn. StallMeter records the
// longest time the UI thread stayed away from its event loop; the counters
// also give the tree's node count and the widgets the dialog holds, which
// stay far below it (the rows are items of a model made on expansion).
#include "bench_support.h"
#include "field_path_tree_fixture.h"
#include "stall_meter.h"

#include "application/builder/builder_repo.h"
#include "application/builder/field_path_tree_cache.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/formula_fields_tab.h"
#include "presentation/features/builder/path_node_model.h"
#include "presentation/features/builder/path_node_tree_view.h"
#include "presentation/features/builder/path_picker_dialog.h"

#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDepth = 3;

// The tree benchmark's schema, and the tree of its first table.
class PickerFixture {
public:
    static PickerFixture& instance() {
        static PickerFixture fixture;
        return fixture;
    }
    const builder::PathTreeResult& tree() const { return *m_tree; }
    qint64 nodeCount() const { return m_nodes; }

private:
    PickerFixture() {
        Sqlite3Executor exec(*bench::FieldPathTreeFixture::instance().db());
        BuilderRepo repo(exec);
        const BuilderRepoMessages messages;
        builder::FieldPathTreeCache cache;
        builder::PathTreeOptions options;
        options.excludeComputed = options.includeCollections = options.includeCollectionAggs = true;
        options.computedByEntity = cache.loadComputedFields(repo);
        m_tree = cache.buildPathTree(messages, repo, bench::FieldPathTreeFixture::key(0), kDepth, options);
        std::function<void(const QList<builder::PathNode>&)> count = [&](const QList<builder::PathNode>& nodes) {
            for (const builder::PathNode& node : nodes) {
                ++m_nodes;
                count(node.children());
            }
        };
        count(m_tree->nodes);
    }

    std::shared_ptr<const builder::PathTreeResult> m_tree;
    qint64 m_nodes = 0;
};

// The row of the node with the most children at the level under `parent`.
int biggest(const PathNodeModel& model, const QModelIndex& parent) {
    int best = 0;
    qsizetype most = -1;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const qsizetype n = model.node(model.index(row, 0, parent))->children().size();
        if (n > most) {
            most = n;
            best = row;
        }
    }
    return best;
}

// Opens a dialog made by `open`, then expands the biggest root node and the
// biggest node under it, one step per turn of the event loop.
void runOpenAndExpand(benchmark::State& state, const std::function<QDialog*()>& open,
                      const std::function<PathNodeTreeView*(QDialog*)> treeOf) {
    PickerFixture& fixture = PickerFixture::instance();
    bench::StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    qsizetype widgets = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        std::unique_ptr<QDialog> dialog;
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            dialog.reset(open());
            dialog->show();
            QTimer::singleShot(0, dialog.get(), [&, finish] {
                PathNodeTreeView* tree = treeOf(dialog.get());
                const QModelIndex top = tree->model()->index(biggest(*tree->nodeModel(), {}), 0);
                tree->expand(top);
                QTimer::singleShot(0, dialog.get(), [&, tree, top, finish] {
                    tree->expand(tree->model()->index(biggest(*tree->nodeModel(), top), 0, top));
                    QTimer::singleShot(0, dialog.get(), finish);
                });
            });
        });
        stall.note(meter);
        widgets = dialog->findChildren<QWidget*>().size();
        rows = treeOf(dialog.get())->nodeModel()->madeRows();
        state.PauseTiming();
        // Closed as the user closes it, then destroyed.
        dialog->reject();
        QCoreApplication::processEvents();
        dialog.reset();
        state.ResumeTiming();
    }
    state.counters["run_ms"] = total / static_cast<double>(state.iterations());
    state.counters["nodes"] = double(fixture.nodeCount());
    state.counters["rows_made"] = double(rows);
    state.counters["widgets"] = double(widgets);
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

void BM_PathPickerOpenAndExpand(benchmark::State& state) {
    runOpenAndExpand(
        state,
        [] { return new PathPickerDialog(QStringLiteral("Field selection"), PickerFixture::instance().tree().nodes); },
        [](QDialog* d) { return static_cast<PathPickerDialog*>(d)->tree(); });
}

void BM_FormulaFieldsTabOpenAndExpand(benchmark::State& state) {
    runOpenAndExpand(
        state,
        [] {
            return new FormulaBuilderDialog({{}, std::nullopt, PickerFixture::instance().tree().nodes, {}}, nullptr,
                                            QSize(1600, 1000));
        },
        [](QDialog* d) { return static_cast<FormulaBuilderDialog*>(d)->fieldsTab()->tree(); });
}

}  // namespace

BENCHMARK(BM_PathPickerOpenAndExpand)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FormulaFieldsTabOpenAndExpand)->Unit(benchmark::kMillisecond)->Iterations(10);
