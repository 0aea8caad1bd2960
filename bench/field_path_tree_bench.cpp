// The builder's field-path tree on a database of 40 tables of 25 fields, each
// with six lookups and three collections; trees of depth 3 with collection
// aggregates (259 table visits per tree):
// - BM_FieldPathTreeCold builds a tree on an empty cache (the metadata
//   version, the five metadata reads, the computed-field map and the root
//   level of the tree; the levels under it are made as they are opened)
//   beside raw SQLCipher doing only the reads of the per-visit build the
//   tree replaces: every table's lookups and relations once, its fields and
//   formulas at every visit and the fields of every collection at every
//   visit, each row decoded.
// - BM_FieldPathTreeOpened does the same and then opens every node of the
//   tree, as a walk over the whole tree does, beside the same raw reads.
// - BM_FieldPathTreeWarm asks the cache again for the same tree (a dialog
//   opened the second time): the version read and the lookup.
// Each prints the node count and an estimate of the memory of the whole
// tree, every node opened.
#include "bench_support.h"
#include "field_path_tree_fixture.h"

#include "application/builder/builder_repo.h"
#include "application/builder/field_path_tree_cache.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using TreeFixture = bench::FieldPathTreeFixture;
constexpr int kTables = TreeFixture::kTables;
constexpr int kDepth = 3;

QString key(int i) { return TreeFixture::key(i); }

// The reads of the per-visit build, on raw statements prepared once.
class RawReads {
public:
    explicit RawReads(sqlite3* db) : m_db(db) {
        m_entities = prepare("SELECT * FROM meta_entity ORDER BY sidebar_order, entity_key");
        m_fields = prepare("SELECT * FROM meta_field WHERE entity_key = ? ORDER BY sort_order, id");
        m_formulas = prepare("SELECT * FROM meta_formula WHERE entity_key = ? ORDER BY id");
        m_lookups = prepare("SELECT * FROM meta_lookup WHERE entity_key = ? ORDER BY id");
        m_relations = prepare("SELECT * FROM meta_relation WHERE entity_key = ? ORDER BY sort_order, id");
    }
    ~RawReads() {
        for (sqlite3_stmt* s : {m_entities, m_fields, m_formulas, m_lookups, m_relations}) sqlite3_finalize(s);
    }

    // The computed-field map (entities, then every table's formulas), then
    // the walk from the root.
    void build(const QString& root) {
        m_values.clear();
        m_lookupTargets.clear();
        m_relationChildren.clear();
        m_walked.clear();
        read(m_entities, {});
        for (int t = 0; t < kTables; ++t) read(m_formulas, key(t));
        read(m_entities, {});
        walk(root, {}, kDepth);
    }
    size_t valueCount() const { return m_values.size(); }

private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return stmt;
    }
    // Reads every row and decodes every value; returns where they start.
    size_t read(sqlite3_stmt* stmt, const QString& entityKey) {
        const size_t start = m_values.size();
        const QByteArray k = entityKey.toUtf8();
        if (!entityKey.isEmpty()) sqlite3_bind_text(stmt, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        bench::appendRowValues(stmt, m_values);
        sqlite3_reset(stmt);
        return start;
    }
    // Column `name` of each row read from `start` on.
    QStringList column(sqlite3_stmt* stmt, size_t start, const char* name) const {
        const int columns = sqlite3_column_count(stmt);
        int index = 0;
        while (index < columns && qstrcmp(sqlite3_column_name(stmt, index), name) != 0) ++index;
        QStringList out;
        for (size_t row = start; row + size_t(columns) <= m_values.size(); row += size_t(columns))
            out << m_values[row + size_t(index)].toText();
        return out;
    }
    void loadLinks(const QString& entityKey) {
        if (m_lookupTargets.contains(entityKey)) return;
        size_t start = read(m_lookups, entityKey);
        const QStringList fields = column(m_lookups, start, "field_name");
        const QStringList targets = column(m_lookups, start, "lookup_entity");
        QHash<QString, QString>& map = m_lookupTargets[entityKey];
        for (qsizetype i = 0; i < fields.size(); ++i) map.insert(fields.at(i), targets.at(i));
        start = read(m_relations, entityKey);
        m_relationChildren.insert(entityKey, column(m_relations, start, "child_entity"));
    }
    void walk(const QString& entityKey, const QString& prefix, int depth) {
        if (depth < 0) return;
        const QString walkedKey = entityKey + QChar(0x1f) + prefix;
        if (m_walked.contains(walkedKey)) return;
        m_walked.insert(walkedKey);
        const size_t start = read(m_fields, entityKey);
        const QStringList names = column(m_fields, start, "name");
        read(m_formulas, entityKey);
        loadLinks(entityKey);
        const QHash<QString, QString> lookups = m_lookupTargets.value(entityKey);
        for (const QString& name : names) {
            const auto it = lookups.constFind(name);
            if (it != lookups.constEnd())
                walk(*it, prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name, depth - 1);
        }
        for (const QString& child : m_relationChildren.value(entityKey)) read(m_fields, child);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_entities = nullptr;
    sqlite3_stmt* m_fields = nullptr;
    sqlite3_stmt* m_formulas = nullptr;
    sqlite3_stmt* m_lookups = nullptr;
    sqlite3_stmt* m_relations = nullptr;
    std::vector<SqlValue> m_values;
    QHash<QString, QHash<QString, QString>> m_lookupTargets;
    QHash<QString, QStringList> m_relationChildren;
    QSet<QString> m_walked;
};

builder::PathTreeOptions treeOptions() {
    builder::PathTreeOptions options;
    options.excludeComputed = options.includeCollections = options.includeCollectionAggs = true;
    return options;
}

std::shared_ptr<const builder::PathTreeResult> buildTree(builder::FieldPathTreeCache& cache, BuilderRepo& repo,
                                                         const BuilderRepoMessages& messages) {
    builder::PathTreeOptions options = treeOptions();
    options.computedByEntity = cache.loadComputedFields(repo);
    return cache.buildPathTree(messages, repo, key(0), kDepth, options);
}

// Nodes, and the bytes of the nodes and their texts (labels are looked up in
// the tree, not kept apart).
std::pair<qint64, qint64> treeSize(const builder::PathTreeResult& tree) {
    qint64 nodes = 0;
    qint64 bytes = 0;
    const auto text = [](const QString& s) { return qint64(s.capacity()) * 2; };
    std::function<void(const QList<builder::PathNode>&)> visit = [&](const QList<builder::PathNode>& list) {
        bytes += qint64(list.capacity()) * qint64(sizeof(builder::PathNode));
        for (const builder::PathNode& node : list) {
            ++nodes;
            // The SQL is written when read; what it is made from is in the
            // node, apart from one small row per table visit and collection
            // (about a thousand here) and the holder of each node's child
            // list (a few thousand), left out.
            bytes += text(node.label) + text(node.dottedPath) + text(node.labelPath);
            visit(node.children());
        }
    };
    visit(tree.nodes);
    return {nodes, bytes};
}

void reportTree(benchmark::State& state, const builder::PathTreeResult& tree) {
    const auto [nodes, bytes] = treeSize(tree);
    state.counters["nodes"] = double(nodes);
    state.counters["tree_mib"] = double(bytes) / (1024.0 * 1024.0);
}

// Makes every node's children, depth first.
void openAll(const QList<builder::PathNode>& nodes) {
    for (const builder::PathNode& node : nodes) openAll(node.children());
}

// A cold build (five metadata reads and the root level), and with
// `openEveryNode` every node opened after it, beside the per-visit reads.
void runColdBuild(benchmark::State& state, bool openEveryNode) {
    TreeFixture& fixture = TreeFixture::instance();
    Sqlite3Executor exec(*fixture.db());
    BuilderRepo repo(exec);
    const BuilderRepoMessages messages;
    RawReads raw(fixture.db()->connection()->handle());
    std::shared_ptr<const builder::PathTreeResult> tree;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                builder::FieldPathTreeCache cache;
                tree = buildTree(cache, repo, messages);
                if (openEveryNode) openAll(tree->nodes);
            },
            [&] {
                raw.build(key(0));
                benchmark::DoNotOptimize(raw.valueCount());
            },
            [&] { tree.reset(); });
    }
    timer.report(bench::kNoTarget);
    builder::FieldPathTreeCache cache;
    tree = buildTree(cache, repo, messages);
    reportTree(state, *tree);
    state.counters["raw_values"] = double(raw.valueCount());
}

void BM_FieldPathTreeCold(benchmark::State& state) { runColdBuild(state, false); }

void BM_FieldPathTreeOpened(benchmark::State& state) { runColdBuild(state, true); }

void BM_FieldPathTreeWarm(benchmark::State& state) {
    TreeFixture& fixture = TreeFixture::instance();
    Sqlite3Executor exec(*fixture.db());
    BuilderRepo repo(exec);
    const BuilderRepoMessages messages;
    builder::FieldPathTreeCache cache;
    std::shared_ptr<const builder::PathTreeResult> first = buildTree(cache, repo, messages);
    for (auto _ : state) {
        const auto tree = buildTree(cache, repo, messages);
        if (tree != first) state.SkipWithError("the warm tree was built anew");
        benchmark::DoNotOptimize(tree.get());
    }
    reportTree(state, *first);
}

}  // namespace

BENCHMARK(BM_FieldPathTreeCold)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FieldPathTreeOpened)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FieldPathTreeWarm)->Unit(benchmark::kMicrosecond)->Iterations(200);
