// Find and attach over a 1M-row child table, 500k of its rows without a
// parent, labelled by a title, a lookup (the owner's name), a date and an
// amount shown as money:
// - BM_AttachFirstPage: the first page of a search through the dialog's
//   page read (the attach conditions, EntityRepoLookupQuery::rowsPage, the
//   labels and the post-filter), beside raw SQLCipher running the same
//   statement, decoding the same values and composing the same labels;
// - BM_AttachDialogStalls: the longest UI-thread stall while the find
//   dialog opens (its first page read on the read worker) and while a
//   keystroke's search runs.
#include "bench_support.h"
#include "lookup_bench_host.h"
#include "stall_meter.h"

#include "application/relations/attach_candidates.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/utils/display_format.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/relations/attach_child_dialog.h"
#include "presentation/widgets/relations/attach_child_page_read.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Only titles hold this text. With the even ids alone left without a parent, it matches 1 + 5 + 50
// + 500 + 5000 = 5556 rows: 12, then 120 to 128, 1200 to 1298 and so on.
const QString kSearch = QStringLiteral("desk 12");

// The name doubles as the label, and without a `format` the display format stays at its default.
FieldMeta field(const char* name, FieldType type, const char* format = nullptr) {
    FieldMeta f;
    f.name = f.label = QLatin1String(name);
    f.type = type;
    if (format) f.displayFormat = QLatin1String(format);
    return f;
}

// Describes the two tables that AttachData creates. The names here must match its CREATE TABLE
// text, since rows are read through this metadata.
std::shared_ptr<MetaRegistry> registry() {
    EntityMeta customer;
    customer.entityKey = customer.tableName = customer.title = QStringLiteral("customer");
    customer.keyField = QStringLiteral("name");
    customer.fields = {field("id", FieldType::Int), field("name", FieldType::Text)};
    customer.defaultSort = SortSpec{QStringLiteral("id"), true};
    CollectionRelationMeta orders;
    orders.id = 1;
    orders.name = QStringLiteral("Orders");
    orders.childEntity = QStringLiteral("orders");
    orders.foreignKeyInChild = QStringLiteral("customer_id");
    orders.displayFields = {QStringLiteral("title"), QStringLiteral("owner_id"), QStringLiteral("due"),
                            QStringLiteral("amount")};
    customer.relations = {orders};

    EntityMeta order;
    order.entityKey = order.tableName = order.title = QStringLiteral("orders");
    order.keyField = QStringLiteral("title");
    order.fields = {field("id", FieldType::Int),          field("title", FieldType::Text),
                    field("customer_id", FieldType::Int), field("owner_id", FieldType::Int),
                    field("due", FieldType::Date),        field("amount", FieldType::Real, "money")};
    order.defaultSort = SortSpec{QStringLiteral("id"), true};
    // Both lookups lead to customer.name: customer_id is also the relation's foreign key, while
    // owner_id is the one whose name appears in the label.
    order.lookups = {LookupFieldMeta{QStringLiteral("customer_id"), QStringLiteral("customer"), QStringLiteral("name"),
                                     std::nullopt, true},
                     LookupFieldMeta{QStringLiteral("owner_id"), QStringLiteral("customer"), QStringLiteral("name"),
                                     std::nullopt, true}};
    auto r = std::make_shared<MetaRegistry>();
    r->insert(customer.entityKey, customer);
    r->insert(order.entityKey, order);
    return r;
}

// The members depend on each other in declaration order. `dir` comes first and so is destroyed
// last, which keeps the folder in place until the database in it has been closed.
struct AttachData {
    bench::ScratchDir dir;
    QString path;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MetaRegistry> meta = registry();
    std::unique_ptr<EntityRepo> repo;

    AttachData() {
        path = dir.emptyFile(QStringLiteral("attach.bq"));
        db = SqliteDb::openEncrypted(path);
        exec = std::make_unique<Sqlite3Executor>(*db);
        // Every value is computed from the row number, so each run reads the same data. Row 12
        // becomes 'Desk 12' with no customer, owner 1 + 12 % 997 = 13, date 2026-01-13 and amount
        // 3.0. Owners stay within 1 to 997, so each of them finds one of the 1000 customers.
        bench::rawExec(db->connection()->handle(),
                       "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT);"
                       "CREATE TABLE orders (id INTEGER PRIMARY KEY, title TEXT, customer_id INTEGER,"
                       " owner_id INTEGER, due DATE, amount REAL);"
                       "CREATE INDEX orders_customer ON orders (customer_id);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                       "INSERT INTO customer SELECT i, 'Клиент ' || i FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                       "INSERT INTO orders SELECT i, 'Desk ' || i, CASE WHEN i % 2 = 0 THEN NULL ELSE 1 + i % 1000 END,"
                       " 1 + i % 997, date('2026-01-01', '+' || (i % 365) || ' days'), i * 0.25 FROM n;");
        repo = std::make_unique<EntityRepo>(*exec, meta, prefs);
    }
    // Released in reverse order of construction: the repository works through the executor, and
    // the executor through the database, which is closed last.
    ~AttachData() {
        repo.reset();
        exec.reset();
        db->dispose();
    }

    // Stands for a dialog opened from customer 7, one of the inserted ids. The relation is the
    // only one that registry() gives to customer.
    AttachCandidates::Input input() const {
        AttachCandidates::Input in;
        in.child = meta->value(QStringLiteral("orders"));
        in.relation = meta->value(QStringLiteral("customer")).relations.first();
        in.attachValue = SqlValue(qint64(7));
        in.lookup = AttachCandidates::lookupOn(in.child, in.relation.foreignKeyInChild);
        in.parentEntityKey = QStringLiteral("customer");
        return in;
    }
};

// Built on the first call and shared by both sides, so that their dates are formatted under the
// same settings.
const DisplayDateContext& dates() {
    static const DisplayDateContext context{QLocale(QStringLiteral("en")), true};
    return context;
}

// The first page through the dialog's own page read.
QList<LookupCandidate> ourFirstPage(AttachData& data, const QString& search) {
    // Built anew for each call, so setting up the page read is part of our measured time.
    const AttachChildPageRead read(data.input(), dates(), QStringLiteral("en"), QStringLiteral("ID: "));
    LookupCandidatePage page;
    read.read(*data.repo, search, 0, page);
    return page.rows;
}

// The text is fetched before its length, because sqlite3_column_bytes then reports the size of
// that UTF-8 form. SQL NULL becomes a null QString, which the label code drops.
QString columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

// The same statement written out, each row decoded and labelled as the
// dialog labels it: title, owner's name, date, money.
QList<LookupCandidate> rawFirstPage(sqlite3* db, const QString& search) {
    // casefold and valuetext are not SQLite built-ins, so this prepares only on a connection that
    // has them registered, such as the one from SqliteDb. The customer table is joined twice on
    // the same key: lk1 supplies the label and lk2 is searched.
    static const char* sql =
        "SELECT t.\"id\", t.\"title\", t.\"owner_id\", t.\"due\", t.\"amount\", valuetext(lk1.\"name\")"
        " FROM \"orders\" t"
        " LEFT JOIN \"customer\" lk1 ON lk1.\"id\" = t.\"owner_id\""
        " LEFT JOIN \"customer\" lk2 ON lk2.\"id\" = t.\"owner_id\""
        " WHERE t.\"customer_id\" IS NULL AND (instr(casefold(CAST(t.\"title\" AS TEXT)), ?1) > 0"
        " OR instr(casefold(CAST(t.\"owner_id\" AS TEXT)), ?1) > 0 OR instr(casefold(CAST(t.\"due\" AS TEXT)), ?1) > 0"
        " OR instr(casefold(CAST(t.\"amount\" AS TEXT)), ?1) > 0"
        " OR instr(casefold(CAST(valuetext(lk2.\"name\") AS TEXT)), ?1) > 0)"
        " ORDER BY t.\"id\" ASC, t.\"id\" ASC LIMIT ?2 OFFSET 0";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    // Folded the same way as the columns, since instr compares exactly: "Desk 12" has to arrive as
    // "desk 12" to match.
    const QByteArray needle = search.trimmed().toCaseFolded().toUtf8();
    sqlite3_bind_text(stmt, 1, needle.constData(), static_cast<int>(needle.size()), SQLITE_TRANSIENT);
    // One row beyond the page, which is how a reader learns that another page follows.
    sqlite3_bind_int64(stmt, 2, LookupCandidateModel::kPageSize + 1);
    QList<LookupCandidate> rows;
    // The step comes before the size check, so once the page is full the extra row is still
    // fetched, as the limit asks, but not decoded.
    while (sqlite3_step(stmt) == SQLITE_ROW && rows.size() < LookupCandidateModel::kPageSize) {
        const qint64 id = sqlite3_column_int64(stmt, 0);
        QStringList texts{columnText(stmt, 1).trimmed(), columnText(stmt, 5).trimmed()};
        // A date that cannot be parsed adds no part to the label.
        if (const auto due = dateFromValue(QVariant(columnText(stmt, 3)))) texts << formatDateForDisplay(dates(), *due);
        texts << formatDisplayValue(QStringLiteral("money"), QVariant(sqlite3_column_double(stmt, 4)),
                                    QStringLiteral("en"));
        // Empty parts go before joining, so a missing owner name leaves no doubled separator. Row
        // 12 starts as "Desk 12 • Клиент 13".
        texts.removeAll(QString());
        const QString label = texts.join(QStringLiteral(" • "));
        const QString lowered = search.toLower();
        // The statement also matches stored text, such as the raw owner_id or the date as saved,
        // which the label may show differently. A row stays only if its label or its title
        // contains the search.
        if (!label.toLower().contains(lowered) && !columnText(stmt, 1).toLower().contains(lowered)) continue;
        rows.append(LookupCandidate{SqlValue(id), label + QStringLiteral("\nID: ") + QString::number(id)});
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Both sides run on the same connection and thread, so they share one SQLCipher page cache. Row
// counts are compared, so that a raw side returning a shorter or longer page stops the run.
void BM_AttachFirstPage(benchmark::State& state) {
    AttachData data;
    sqlite3* handle = data.db->connection()->handle();
    bench::RatioTimer timer(state);
    qsizetype shown = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                const QList<LookupCandidate> rows = ourFirstPage(data, kSearch);
                if (rows.isEmpty()) throw std::runtime_error("no candidates");
                shown = rows.size();
                benchmark::DoNotOptimize(rows.size());
            },
            [&] {
                const QList<LookupCandidate> rows = rawFirstPage(handle, kSearch);
                // `shown` is still 0 if the raw side runs before ours has ever finished, and there
                // is nothing to compare with then.
                if (rows.size() != shown && shown != 0) throw std::runtime_error("raw page differs");
                benchmark::DoNotOptimize(rows.size());
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["rows"] = static_cast<double>(shown);
}

// Each iteration opens a new dialog, measures it twice and deletes it. `data` has to outlive the
// host, because it owns the folder with the file that the host was given.
void BM_AttachDialogStalls(benchmark::State& state) {
    AttachData data;
    bench::LookupBenchHost host(data.path, data.meta);
    // Done before the first measurement, so that the cost of warming the reader is not counted as
    // an opening stall.
    host.reader().warmUp();
    bench::StallMeter meter;
    bench::LongestStall opening;
    bench::LongestStall keystroke;
    for (auto _ : state) {
        // Constructed before the meter starts: the opening figure covers show() and what follows
        // it.
        auto* dialog = new AttachChildDialog(host, data.input());
        meter.runUntilFinished([&](const std::function<void()>& finish) {
            dialog->show();
            bench::whenPickerShown(dialog, finish);
        });
        opening.note(meter);
        // An empty list would give a flattering figure for a dialog that had nothing to show.
        if (dialog->model()->rowCount() == 0) throw std::runtime_error("no candidates");
        meter.runUntilFinished([&](const std::function<void()>& finish) {
            // Read before the text changes; read afterwards, it could already be the new search's
            // number and the wait below would not end.
            const quint64 before = dialog->model()->generation();
            dialog->searchBox()->setText(kSearch);
            // The debounce first (its timer may run late), then the new page.
            auto* started = new QTimer(dialog);
            // Polls every millisecond until the generation moves. Waiting for the picker straight
            // away could accept the old page, which is still on screen during the debounce.
            QObject::connect(started, &QTimer::timeout, dialog, [dialog, started, before, finish] {
                if (dialog->model()->generation() == before) return;
                // Deferred, because the timer is still emitting the signal that runs this code.
                started->deleteLater();
                bench::whenPickerShown(dialog, finish);
            });
            started->start(1);
        });
        keystroke.note(meter);
        if (dialog->model()->rowCount() == 0) throw std::runtime_error("no candidates after the search");
        delete dialog;
    }
    opening.report(state, "open_stall", bench::kUiStallTargetMs);
    keystroke.report(state, "keystroke_stall", bench::kUiStallTargetMs);
}

}  // namespace

// A fixed count keeps Google Benchmark from calling the function again to find one, and each call
// would rebuild the million rows.
BENCHMARK(BM_AttachFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AttachDialogStalls)->Unit(benchmark::kMillisecond)->Iterations(3);
