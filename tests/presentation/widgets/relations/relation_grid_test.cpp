/*
 * Tests the grid that lists a record's related children, comparing the cell texts it shows with
 * rows in the test database. The first group looks at one grid by itself: which children it lists,
 * how lookup labels read, where its preset is kept, and what stays on screen when loads overlap or
 * fail. The second group saves or raises changes and checks which grids read again, and through
 * the statement log how narrowly. Loads are asynchronous, so tests that expect a further load note
 * the grid's count of finished loads before they act and then wait for a higher one.
 */
#include "relations_fixture.h"

#include "application/relations/relation_scope_key.h"
#include "data/repositories/preset_db_repo.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QLabel>
#include <QProgressBar>

#include <QCoro/QCoroTimer>

namespace {

using namespace std::chrono_literals;

class RelationGridTest : public RelationsTest {};

// One parent record and one relation, with the texts the named column must show, in display order.
// The name goes into the failure messages, because all cases run inside one test.
struct RowsCase {
    const char* name;
    qint64 customer;
    qint64 relation;
    const char* column;
    QStringList expected;
};

// Tickets match on the parent's code, not on its id: customer 1 holds AC and gets T1, customer 2
// holds BO and gets T2. The cases share one controller, so the step to customer 2 also shows that
// a new grid does not use the earlier parent's value.
TEST_F(RelationGridTest, ListsTheChildrenOfEachKindOfRelation) {
    const RowsCase cases[] = {
        {"direct", 1, kOrders, "title", {"O1", "O2"}},
        {"extra filter", 1, kOpenOrders, "title", {"O1"}},
        {"parent field", 1, kTickets, "subject", {"T1"}},
        {"parent field, other parent", 2, kTickets, "subject", {"T2"}},
        {"link entity", 1, kTags, "name", {"red", "green"}},
    };
    controller(QStringLiteral("customer"));
    init();
    for (const RowsCase& c : cases) {
        waitForTask(controller().selectRow(SqlValue(c.customer)));
        // The row list and the detail record load separately, so both must have ended, with a
        // record present, before a grid is built on it.
        ASSERT_TRUE(spinUntil([&] {
            const EntityBrowserState& state = controller().state();
            return !state.loadingRows && !state.loadingDetail && state.detailRecord;
        }));
        spinFor(100);
        auto g = grid(c.relation);
        // A timeout is not reported here: the comparison below then fails and prints both lists,
        // which tells more than a failed wait.
        spinUntil([&] { return shown(*g, c.column) == c.expected; }, 2000);
        EXPECT_EQ(shown(*g, c.column), c.expected) << c.name;
        // Asks whether the inner grid would be visible if g were shown, so the check does not
        // depend on g being on screen.
        EXPECT_TRUE(g->grid()->isVisibleTo(g.get())) << c.name;
        // The same height is expected for one child as for two, so it does not follow the number
        // of rows.
        EXPECT_EQ(g->grid()->height(), 220) << c.name;
        EXPECT_TRUE(g->errorLabel()->isHidden()) << c.name;
    }
}

// An empty parent value, or a link table without rows for the parent, already settles that there
// are no children. The grid must then end empty without a statement on the child table.
TEST_F(RelationGridTest, NoParentValueOrNoLinkRowsQueriesNoChild) {
    struct Case {
        const char* name;
        qint64 customer;
        qint64 relation;
        const char* child;
    };
    // Customer 3 has no code; customer 2 has no tags.
    const Case cases[] = {{"empty parent field", 3, kTickets, "ticket"}, {"no link rows", 2, kTags, "tag"}};
    controller(QStringLiteral("customer"));
    init();
    for (const Case& c : cases) {
        waitForTask(controller().selectRow(SqlValue(c.customer)));
        ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
        // Selecting the customer runs statements of its own. Dropping them leaves only what the
        // grid sets off.
        m_log->clear();
        auto g = grid(c.relation);
        EXPECT_EQ(g->rows().size(), 0) << c.name;
        // The closing quote is part of the pattern, so FROM "tag" does not match a table whose
        // name merely starts with tag.
        for (const QString& sql : m_log->reading(QLatin1String(c.child)))
            EXPECT_FALSE(sql.contains(QStringLiteral("FROM \"") + QLatin1String(c.child) + u'"'))
                << c.name << ": " << sql.toStdString();
    }
}

// Both columns point at customer, yet each has its own label path. O2 shows the difference: its
// customer and its owner are the same record, which reads Acme in one column and AC in the other.
// Labels kept by record alone would mix the two up.
TEST_F(RelationGridTest, EachLookupColumnUsesItsOwnLabelPath) {
    openCustomer(1);
    auto g = grid(kOrders);
    // O1: customer Acme (by name), owner Bolt (by code); O2: Acme, owner Acme.
    EXPECT_EQ(shown(*g, "customer_id"), (QStringList{"Acme", "Acme"}));
    EXPECT_EQ(shown(*g, "owner_id"), (QStringList{"BO", "AC"}));
}

TEST_F(RelationGridTest, ALabelReadFromASecretShowsItsMask) {
    // The owner column is labelled by the customer's code, now a secret.
    EntityMeta customer = m_registry->value(QStringLiteral("customer"));
    for (FieldMeta& f : customer.fields)
        if (f.name == QLatin1String("code")) f.displayFormat = QStringLiteral("pass");
    // The loop changed a copy taken from the registry, so the entry has to be replaced under its
    // key. The repository gets the registry again before a record is opened.
    m_registry->insert(customer.entityKey, customer);
    m_entityRepo->setRegistry(m_registry);
    exec().rawUpdate(QStringLiteral("UPDATE customer SET code = 'topsecret' WHERE id = 2"));
    openCustomer(1);
    auto g = grid(kOrders);
    // The nine characters of topsecret give nine stars, while the two-letter AC gives six, so the
    // mask does not give away how short a code is.
    EXPECT_EQ(shown(*g, "owner_id"), (QStringList{"*********", "******"}));
    EXPECT_EQ(shown(*g, "customer_id"), (QStringList{"Acme", "Acme"}));
}

TEST_F(RelationGridTest, TheBasePresetComesFromTheFixedPreset) {
    openCustomer(1);
    auto g = grid(kOrders);
    ASSERT_TRUE(g->preset().has_value());
    EXPECT_EQ(g->preset()->name(), QStringLiteral("Base"));
    // Parent entity, child entity and child field come first, and the last four parts are empty
    // for this plain relation. Stored presets are found by this key, so a change to its form would
    // lose the ones users already have.
    EXPECT_EQ(g->preset()->entityKey(), QStringLiteral("rel|customer|orders|customer_id||||"));
    EXPECT_EQ(g->preset()->columns(), customerRelation(kOrders).fixedPreset.columns);
    EXPECT_EQ(g->preset()->totals(), customerRelation(kOrders).fixedPreset.totals);
    // Not the active preset of anything.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM view_preset_active WHERE entity_key LIKE 'rel|%'")),
              SqlValue(0));
}

TEST_F(RelationGridTest, APresetChangeIsStoredAndReadAgain) {
    openCustomer(1);
    auto g = grid(kOrders);
    ViewPreset::Changes changes;
    // False sorts descending, which turns O1, O2 into the O2, O1 expected below.
    changes.sort = SortSpec{QStringLiteral("title"), false};
    const ViewPreset changed = g->preset()->copyWith(changes);
    // Taken before the change: if the load ended before the count was read, the wait would be for
    // one load too many.
    const int loads = g->finishedLoads();
    g->changePreset(changed);
    waitLoaded(*g, loads + 1);
    EXPECT_EQ(shown(*g, "title"), (QStringList{"O2", "O1"}));
    EXPECT_EQ(g->grid()->preset().sort(), changed.sort());
    // Read through the repository and with empty defaults, so the sort compared below can only
    // come from the stored row.
    const ViewPreset stored =
        m_presetRepo->getOrCreateScopedPreset(g->scopeKey(), m_registry->value(QStringLiteral("orders")), {}, {});
    EXPECT_EQ(stored.sort(), changed.sort());
}

// Two reloads overlap and the earlier one gets its result last. That result may lack O9, so if it
// were applied the grid could fall back from three rows to two.
TEST_F(RelationGridTest, AnOlderLoadNeverOverwritesANewerOne) {
    openCustomer(1);
    auto g = grid(kOrders);
    // The next read's result waits until the one after it has been shown.
    int results = 0;
    bool release = false;
    // Only the first result is held, polling until release is set; the increment in the condition
    // lets the second pass at once. The lambda refers to locals of the test, so both loads have to
    // end before the test does.
    m_reader->setResultHold([&](quint64) -> QCoro::Task<> {
        if (results++ == 0)
            while (!release) co_await QCoro::sleepFor(5ms);
    });
    const int loads = g->finishedLoads();
    g->reload();
    exec().rawInsert(QStringLiteral("INSERT INTO orders VALUES (9, 'O9', 1, 1, 'open')"), {});
    g->reload();
    EXPECT_TRUE(spinUntil([&] { return results == 2 && shown(*g, "title").size() == 3; }));
    release = true;
    // A superseded load still counts as finished, so two more are awaited. Only then has the late
    // result had its chance to overwrite the rows.
    waitLoaded(*g, loads + 2);
    EXPECT_EQ(shown(*g, "title"), (QStringList{"O1", "O2", "O9"}));
    // One load from building the grid and one for each reload.
    EXPECT_EQ(g->loadSequence(), 3);
}

TEST_F(RelationGridTest, FailuresShowTheirTextInsteadOfLoadingForever) {
    openCustomer(1);
    {
        auto g = grid(kOrders);
        ASSERT_EQ(g->rows().size(), 2);
        // A failing read keeps the rows and says why under them: the
        // orders are read through a view whose title fails as it is read.
        exec().rawUpdate(QStringLiteral("ALTER TABLE orders RENAME TO orders_kept"));
        // The smallest 64-bit integer has no positive counterpart, so SQLite's abs raises integer
        // overflow. The view offers the column names of the table, so the grid's statement still
        // finds them and fails only when a title is computed.
        exec().rawUpdate(QStringLiteral(
            "CREATE VIEW orders AS SELECT id, CASE WHEN abs(-9223372036854775808) THEN title END AS title, "
            "customer_id, owner_id, status FROM orders_kept"));
        const int loads = g->finishedLoads();
        g->reload();
        waitLoaded(*g, loads + 1);
        EXPECT_EQ(g->rows().size(), 2);
        EXPECT_FALSE(g->errorLabel()->isHidden());
        EXPECT_TRUE(g->errorLabel()->text().contains(QStringLiteral("integer overflow")))
            << g->errorLabel()->text().toStdString();
        // The view has to go first, because in SQLite a table and a view cannot share a name.
        exec().rawUpdate(QStringLiteral("DROP VIEW orders"));
        exec().rawUpdate(QStringLiteral("ALTER TABLE orders_kept RENAME TO orders"));
    }
    // A failing preset read ends the progress bar with the failure's text.
    exec().rawUpdate(QStringLiteral("DROP TABLE view_preset"));
    RelationGrid failing(controller(), QStringLiteral("customer"), customerRelation(kTickets), SqlValue(1));
    waitLoaded(failing);
    EXPECT_TRUE(failing.progressBar()->isHidden());
    EXPECT_FALSE(failing.errorLabel()->isHidden());
    EXPECT_FALSE(failing.errorLabel()->text().isEmpty());
    // There are no earlier rows to keep here, so the grid stays hidden and the error text stands
    // alone.
    EXPECT_TRUE(failing.grid()->isHidden());
}

TEST_F(RelationGridTest, AMissingChildOrLinkEntityShowsNoGrid) {
    openCustomer(1);
    CollectionRelationMeta ghost = customerRelation(kOrders);
    ghost.childEntity = QStringLiteral("ghost");
    CollectionRelationMeta ghostLink = customerRelation(kTags);
    ghostLink.via->viaEntity = QStringLiteral("ghost_link");
    for (const CollectionRelationMeta& relation : {ghost, ghostLink}) {
        RelationGrid g(controller(), QStringLiteral("customer"), relation, SqlValue(1));
        // No load is expected, so there is none to wait for. The pause gives one started by
        // mistake the time to show.
        spinFor(50);
        EXPECT_TRUE(g.grid()->isHidden());
        EXPECT_TRUE(g.progressBar()->isHidden());
        // Zero means that no load was begun at all, as opposed to one that began and failed.
        EXPECT_EQ(g.loadSequence(), 0);
    }
}

// Field saves of the parent, with the statements the grids run after them.
class RelationReloadTest : public RelationsTest {};

TEST_F(RelationReloadTest, AnUntouchedSectionRunsNoStatement) {
    openCustomer(1);
    auto tickets = grid(kTickets);
    auto orders = grid(kOrders);
    auto owned = grid(kOwned);
    // Cleared after the first loads of the grids, so that the log holds only what the save sets
    // off.
    m_log->clear();
    const int ticketLoads = tickets->finishedLoads();
    const int ownedLoads = owned->finishedLoads();
    const int orderLoads = orders->finishedLoads();
    waitForTask(
        controller().patchDetailField(QStringLiteral("name"), SqlValue(QStringLiteral("Acme Ltd")), SqlValue(1)));
    waitLoaded(*orders, orderLoads + 1);
    // That the other two grids do nothing cannot be waited for; the pause lets an unwanted load
    // end and be counted.
    spinFor(50);
    // Tickets and owned orders show nothing of the customer; the orders grid
    // reads the customer's label again, for its one key.
    EXPECT_EQ(tickets->finishedLoads(), ticketLoads);
    EXPECT_EQ(owned->finishedLoads(), ownedLoads);
    EXPECT_TRUE(m_log->reading(QStringLiteral("ticket")).isEmpty());
    EXPECT_TRUE(m_log->reading(QStringLiteral("orders")).isEmpty()) << m_log->taken().join(u'\n').toStdString();
    // Nothing else runs: labels of the saved customer are all that is read.
    const QStringList labelReads = m_log->reading(QStringLiteral("customer"));
    EXPECT_FALSE(labelReads.isEmpty());
    EXPECT_EQ(m_log->taken(), labelReads) << m_log->taken().join(u'\n').toStdString();
    // The owner column refers to customer 2 as well, but only customer 1 was saved, so a statement
    // asking for both keys fails here.
    for (const QString& sql : labelReads) EXPECT_TRUE(sql.contains(QStringLiteral("IN (1)"))) << sql.toStdString();
    EXPECT_EQ(shown(*orders, "customer_id"), (QStringList{"Acme Ltd", "Acme Ltd"}));
    EXPECT_EQ(shown(*orders, "owner_id"), (QStringList{"BO", "AC"}));
}

// Tickets match on the customer's code. Changing it from AC to BO moves customer 1 from T1 to T2,
// so none of the rows already shown may stay.
TEST_F(RelationReloadTest, AChangedParentFieldReadsItsSectionAgain) {
    openCustomer(1);
    auto tickets = grid(kTickets);
    const int loads = tickets->finishedLoads();
    waitForTask(controller().patchDetailField(QStringLiteral("code"), SqlValue(QStringLiteral("BO")), SqlValue(1)));
    waitLoaded(*tickets, loads + 1);
    // A load superseded by a newer one ends without rows: wait for the last.
    spinUntil([&] { return shown(*tickets, "subject") == QStringList{"T2"}; }, 3000);
    EXPECT_EQ(shown(*tickets, "subject"), QStringList{"T2"});
}

TEST_F(RelationReloadTest, AChangedChildIsReadAgainAlone) {
    openCustomer(1);
    auto orders = grid(kOrders);
    auto openOrders = grid(kOpenOrders);
    // Written straight to the database, so the grids can learn of it only through the report built
    // below.
    exec().rawUpdate(QStringLiteral("UPDATE orders SET title = 'O1b', status = 'done' WHERE id = 1"));
    // A save that reports it wrote order 1.
    auto writes = std::make_shared<SaveWrites>();
    // The report carries the same number as the refresh raised below, which ties the written rows
    // to that raise.
    writes->relationsRefresh = controller().state().relationsRefresh + 1;
    writes->report.note(SQLITE_UPDATE, QStringLiteral("orders"), 1);
    EntityBrowserState::Changes changes;
    changes.relationsRefresh = writes->relationsRefresh;
    changes.lastSaveWrites = std::shared_ptr<const SaveWrites>(writes);
    m_log->clear();
    const int orderLoads = orders->finishedLoads();
    const int openLoads = openOrders->finishedLoads();
    controller().emitState(controller().state().copyWith(changes));
    waitLoaded(*orders, orderLoads + 1);
    waitLoaded(*openOrders, openLoads + 1);
    EXPECT_EQ(shown(*orders, "title"), (QStringList{"O1b", "O2"}));
    // No longer open: it leaves the open orders.
    EXPECT_EQ(shown(*openOrders, "title"), QStringList{});
    // One statement for each grid, asking for order 1 alone; O2 stays without being read. In the
    // open orders the changed row no longer passes the filter, so asking for it finds nothing and
    // it is dropped.
    const QStringList reads = m_log->reading(QStringLiteral("orders"));
    ASSERT_EQ(reads.size(), 2) << m_log->taken().join(u'\n').toStdString();
    for (const QString& sql : reads) EXPECT_TRUE(sql.contains(QStringLiteral("IN (1)"))) << sql.toStdString();
}

// With no list of written rows the grid cannot know that ticket 3 is new, so it has to read the
// whole section to find it.
TEST_F(RelationReloadTest, ARaiseWithoutAReportReadsEverything) {
    openCustomer(1);
    auto tickets = grid(kTickets);
    exec().rawInsert(QStringLiteral("INSERT INTO ticket VALUES (3, 'T3', 'AC')"), {});
    const int loads = tickets->finishedLoads();
    controller().bumpRelationsRefresh();
    waitLoaded(*tickets, loads + 1);
    spinUntil([&] { return shown(*tickets, "subject").size() == 2; }, 2000);
    EXPECT_EQ(shown(*tickets, "subject"), (QStringList{"T1", "T3"}));
}

}  // namespace
