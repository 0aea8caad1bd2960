/*
 * Builds a small database of customers and the rows tied to them, the metadata that describes
 * those ties, and a reader that records the SQL it runs, so that tests can check both what a
 * relation grid shows and which statements it took. SetUp creates the tables and rows, then
 * installs the registry, then puts in a reader whose connection is traced into a shared log. A
 * test calls openCustomer first and grid after it, because the grid is made for the record
 * selected there. It then compares the shown values or the logged statements.
 */
#pragma once

#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/entity_browser/entity_browser_fixture.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/relations/relation_grid.h"

#include <sqlite3.h>

#include <QMutex>

#include <atomic>

// The statements a read connection ran, as SQLite expanded them.
struct StatementLog {
    // Guards `statements`: SQLite calls the trace callback on the thread that runs the statement,
    // while the test reads and clears the list from its own.
    QMutex mutex;
    QStringList statements;

    void clear() {
        QMutexLocker lock(&mutex);
        statements.clear();
    }
    // Returns a copy made under the lock, so the caller can walk it while statements are still
    // being appended. The log keeps its entries until clear().
    QStringList taken() {
        QMutexLocker lock(&mutex);
        return statements;
    }
    // The statements that read `table`.
    QStringList reading(const QString& table) {
        QStringList out;
        // Both quotes are part of the needle, so "customer" does not match a statement that names
        // only "customer_tag". A statement that writes the name without double quotes is not
        // found.
        for (const QString& sql : taken())
            if (sql.contains(QLatin1Char('"') + table + QLatin1Char('"'))) out << sql;
        return out;
    }
};

// Customers with orders (two lookups to the customer: its name and its
// code), open orders (an extra filter, sharing the orders' scope), orders
// owned (another foreign key), tickets on the customer's code (a
// parent field) and tags through a link table; a browser controller over
// the encrypted file whose read connection logs every statement.
class RelationsTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        EntityBrowserTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        SyncLogStore(exec()).ensureSchema();
        // Customer 1 has orders O1 and O2 (only O1 open), owns O2 and O3, and has ticket T1 and
        // the tags red and green. Customer 2 has O3, owns O1, and has T2 and no tags. Customer 3
        // has a NULL code and no rows at all.
        for (const char* sql : {
                 "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT, code TEXT)",
                 "CREATE TABLE orders (id INTEGER PRIMARY KEY, title TEXT, customer_id INTEGER, owner_id INTEGER, "
                 "status TEXT)",
                 "CREATE TABLE ticket (id INTEGER PRIMARY KEY, subject TEXT, customer_code TEXT)",
                 "CREATE TABLE tag (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE customer_tag (id INTEGER PRIMARY KEY, customer_id INTEGER, tag_id INTEGER)",
                 "INSERT INTO customer VALUES (1, 'Acme', 'AC'), (2, 'Bolt', 'BO'), (3, 'Nocode', NULL)",
                 "INSERT INTO orders VALUES (1, 'O1', 1, 2, 'open'), (2, 'O2', 1, 1, 'done'), (3, 'O3', 2, 1, 'open')",
                 "INSERT INTO ticket VALUES (1, 'T1', 'AC'), (2, 'T2', 'BO')",
                 "INSERT INTO tag VALUES (1, 'red'), (2, 'blue'), (3, 'green')",
                 "INSERT INTO customer_tag VALUES (1, 1, 1), (2, 1, 3)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        *m_registry = relationsRegistry();
        m_entityRepo->setRegistry(m_registry);
        // The lambda keeps its own share of the log, because SQLite is handed only the raw pointer
        // and does not keep the log alive.
        auto log = m_log;
        m_reader = std::make_shared<RecordReader>(dbPath(), [log](const QString& path) {
            std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path, true);
            // Registered inside the opener, so a connection is traced from its first use by the
            // reader. The event comes each time a statement starts, so a prepared statement run
            // twice is logged twice.
            sqlite3_trace_v2(db->connection()->handle(), SQLITE_TRACE_STMT, &RelationsTest::trace, log.get());
            return db;
        });
    }

    // For this event SQLite passes the prepared statement third and its unexpanded text fourth.
    // The text is ignored in favour of the expanded form, where bound values are filled in and a
    // test can see which ids were asked for.
    static int trace(unsigned, void* context, void* statement, void*) {
        auto* log = static_cast<StatementLog*>(context);
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        QMutexLocker lock(&log->mutex);
        // The expansion is null when memory or the length limit runs out; an empty entry is then
        // logged, so the number of statements still holds.
        log->statements << QString::fromUtf8(sql ? sql : "");
        // SQLite allocated this string, so it must go back through sqlite3_free, which accepts
        // null.
        sqlite3_free(sql);
        return 0;
    }

    static FieldMeta textField(const char* name, const char* label = nullptr) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.label = QLatin1String(label ? label : name);
        f.type = FieldType::Text;
        return f;
    }
    // Starts from a text field, so the label is the name itself, and then changes the type.
    static FieldMeta intField(const char* name, bool hidden = false) {
        FieldMeta f = textField(name);
        f.type = FieldType::Int;
        f.isHidden = hidden;
        return f;
    }
    // One key serves as entity key, table name and title, so it must name a table that SetUp
    // creates. That table also needs an `id` column for the default sort.
    static EntityMeta entity(const char* key, const char* keyField, QList<FieldMeta> fields) {
        EntityMeta e;
        e.entityKey = e.tableName = e.title = QLatin1String(key);
        e.keyField = QLatin1String(keyField);
        e.fields = std::move(fields);
        e.defaultSort = SortSpec{QStringLiteral("id"), true};
        return e;
    }
    // Sets only what every relation here has in common; the caller adds the extra filter, the
    // parent field, the link table or the totals to the result.
    static CollectionRelationMeta relation(qint64 id, const char* name, const char* child, const char* foreignKey,
                                           QStringList columns) {
        CollectionRelationMeta r;
        r.id = id;
        r.name = QLatin1String(name);
        r.childEntity = QLatin1String(child);
        r.foreignKeyInChild = QLatin1String(foreignKey);
        r.fixedPreset.columns = std::move(columns);
        return r;
    }

    enum RelationId : qint64 { kOrders = 1, kOpenOrders = 2, kTickets = 3, kTags = 4, kOwned = 5 };

    static MetaRegistry relationsRegistry() {
        EntityMeta customer =
            entity("customer", "name", {intField("id", true), textField("name", "Name"), textField("code", "Code")});
        CollectionRelationMeta orders =
            relation(kOrders, "Orders", "orders", "customer_id",
                     {QStringLiteral("title"), QStringLiteral("customer_id"), QStringLiteral("owner_id")});
        orders.fixedPreset.totals = {QStringLiteral("title")};
        // Same child and foreign key as `orders`, narrowed by status: for customer 1 it gives O1
        // but not O2.
        CollectionRelationMeta open =
            relation(kOpenOrders, "Open orders", "orders", "customer_id", {QStringLiteral("title")});
        open.extraFilter = FilterSpec{QStringLiteral("status"), FilterOp::Eq, MetaJson::Json("open")};
        CollectionRelationMeta tickets =
            relation(kTickets, "Tickets", "ticket", "customer_code", {QStringLiteral("subject")});
        // The child is matched on the customer's code and not its id: customer 1 has 'AC', which
        // finds T1, while customer 3 has no code to match.
        tickets.parentField = QStringLiteral("code");
        CollectionRelationMeta tags = relation(kTags, "Tags", "tag", "id", {QStringLiteral("name")});
        // The link rows carry the tie, so the foreign key above is just the tag's own id. For
        // customer 1 the links (1, 1) and (1, 3) lead to red and green.
        tags.via = RelationVia{QStringLiteral("customer_tag"), QStringLiteral("customer_id"), QStringLiteral("tag_id")};
        // Orders again, through another column: a scope of its own.
        CollectionRelationMeta owned =
            relation(kOwned, "Owned orders", "orders", "owner_id", {QStringLiteral("title")});
        customer.relations = {orders, open, tickets, tags, owned};

        EntityMeta order = entity("orders", "title",
                                  {intField("id", true), textField("title", "Title"), intField("customer_id"),
                                   intField("owner_id"), textField("status", "Status")});
        // Both lookups read `customer`, but through different keys and for different columns: O1
        // shows Acme for its customer and BO for its owner.
        order.lookups = {LookupFieldMeta{QStringLiteral("customer_id"), QStringLiteral("customer"),
                                         QStringLiteral("name"), std::nullopt, false},
                         LookupFieldMeta{QStringLiteral("owner_id"), QStringLiteral("customer"), QStringLiteral("code"),
                                         std::nullopt, false}};
        EntityMeta ticket = entity("ticket", "subject",
                                   {intField("id", true), textField("subject", "Subject"), textField("customer_code")});
        EntityMeta tag = entity("tag", "name", {intField("id", true), textField("name", "Tag")});
        EntityMeta link =
            entity("customer_tag", "id", {intField("id", true), intField("customer_id"), intField("tag_id")});
        MetaRegistry out = registry();
        for (const EntityMeta& e : {customer, order, ticket, tag, link}) out.insert(e.entityKey, e);
        return out;
    }

    // Returns a copy of the metadata. An unknown id throws, so a wrong constant fails the test at
    // once instead of giving an empty relation.
    CollectionRelationMeta customerRelation(qint64 id) const {
        for (const CollectionRelationMeta& r : m_registry->find(QStringLiteral("customer"))->relations)
            if (r.id == id) return r;
        throw std::logic_error("no such relation");
    }

    // The controller showing customer `id`.
    void openCustomer(qint64 id) {
        controller(QStringLiteral("customer"));
        init();
        waitForTask(controller().selectRow(SqlValue(id)));
        // The id is compared too, so the state of a record opened earlier does not end the wait. A
        // fatal failure here returns from this helper only.
        ASSERT_TRUE(spinUntil([&] {
            const EntityBrowserState& state = controller().state();
            return !state.loadingRows && !state.loadingDetail && state.detailRecord &&
                   state.selectedId == std::optional<SqlValue>(SqlValue(id));
        }));
        // Gives work still queued after the state has settled a chance to run before the caller
        // goes on.
        spinFor(100);
    }

    // A grid of relation `id` of the open customer, loaded.
    std::unique_ptr<RelationGrid> grid(qint64 id) {
        // Dereferences the selected id, so openCustomer must have succeeded before.
        auto grid = std::make_unique<RelationGrid>(controller(), QStringLiteral("customer"), customerRelation(id),
                                                   *controller().state().selectedId);
        waitLoaded(*grid);
        return grid;
    }
    // `loads` is compared with the grid's total and not with the loads since this call: after a
    // reload pass 2, because 1 is already met.
    static void waitLoaded(RelationGrid& grid, int loads = 1) {
        const int before = grid.finishedLoads();
        Q_UNUSED(before);
        EXPECT_TRUE(spinUntil([&] { return grid.finishedLoads() >= loads; }));
    }
    // The shown values of `column`, in row order.
    static QStringList shown(const RelationGrid& grid, const char* column) {
        QStringList out;
        const RecordRows& rows = grid.rows();
        const int c = rows.columnIndex(QLatin1String(column));
        // A column the rows lack gives an empty string for each row, so the list is still as long
        // as the grid.
        for (qsizetype r = 0; r < rows.size(); ++r) out << (c < 0 ? QString() : rows.value(r, c).toText());
        return out;
    }

    std::shared_ptr<StatementLog> m_log = std::make_shared<StatementLog>();
};
