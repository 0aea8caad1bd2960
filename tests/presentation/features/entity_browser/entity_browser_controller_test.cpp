/*
 * Drives the entity browser's controller without a page and checks the state it holds, the states
 * it publishes, the toasts it raises and the choices it stores. A test first prepares what the
 * controller reads (registry, presets, stored search text or selection, or the reader itself),
 * then calls init() and compares the shown rows. Tests that need several starts drop the
 * controller between them, so that each start reads the stored data afresh. Loading is
 * asynchronous: waitForTask runs one task to its end, spinUntil waits for a condition, and spinFor
 * gives an unwanted extra load or publication the time to show up.
 */
#include "entity_browser_fixture.h"

#include <QCoro/QCoroTimer>

#include <chrono>

#include <gtest/gtest.h>

namespace {

// The rule is checked on bare registries, with no database or controller. Hidden and blank-titled
// entities are passed over while a titled visible one exists; if none does, the order still
// decides among those left.
TEST(EntityBrowserInitialEntityTest, TitledVisibleEntitiesComeFirstByOrderThenTitle) {
    struct Entry {
        const char* key;
        const char* title;
        qint64 order;
        bool hidden;
    };
    struct Case {
        QList<Entry> entities;
        QString expected;
    };
    // The expected entity is "b" throughout, so a rule that just took the first key would fail
    // every case. In the fourth, "a" has the lower order 0 but a title of one space, so "b" with
    // order 5 wins. In the fifth both are hidden, and order 1 beats order 3. In the last the
    // orders are equal and "B" sorts before "b", because upper case comes first when titles are
    // compared with case.
    const Case cases[] = {
        {{{"a", "Alpha", 2, false}, {"b", "Beta", 1, false}}, QStringLiteral("b")},
        {{{"a", "Zulu", 1, false}, {"b", "Alpha", 1, false}}, QStringLiteral("b")},
        {{{"a", "Alpha", 0, true}, {"b", "Beta", 5, false}}, QStringLiteral("b")},
        {{{"a", " ", 0, false}, {"b", "Beta", 5, false}}, QStringLiteral("b")},
        {{{"a", "Alpha", 3, true}, {"b", "Beta", 1, true}}, QStringLiteral("b")},
        {{{"a", "", 3, false}, {"b", "", 1, false}}, QStringLiteral("b")},
        {{{"a", "b", 1, false}, {"b", "B", 1, false}}, QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        MetaRegistry registry;
        for (const Entry& e : c.entities) {
            EntityMeta meta;
            meta.entityKey = QLatin1String(e.key);
            meta.title = QString::fromUtf8(e.title);
            meta.sidebarOrder = e.order;
            meta.sidebarHidden = e.hidden;
            registry.insert(meta.entityKey, meta);
        }
        EXPECT_EQ(EntityBrowserController::defaultInitialEntityKey(registry), c.expected) << c.entities[0].title;
    }
}

using EntityBrowserControllerTest = EntityBrowserTest;

TEST_F(EntityBrowserControllerTest, InitLoadsTheEntityOnceWithLabelsAndPublishesInOrder) {
    init();
    // The second init() must not load again: dataRefresh stays at 1 below.
    waitForTask(controller().init());
    const EntityBrowserState& s = controller().state();
    EXPECT_EQ(s.activeEntity, QStringLiteral("item"));
    EXPECT_EQ(s.activePreset.name(), QStringLiteral("Base"));
    EXPECT_EQ(s.dataRefresh, 1);
    EXPECT_FALSE(s.loadingRows);
    EXPECT_EQ(shownIds(), QList<qint64>({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.rows.columnNames(), QStringList({"id", "name", "code", "city_id", "price"}));
    // Lookup columns hold the label of the record they point to, not its key. Row 0 therefore
    // shows a city name, while row 5, whose key 99 has no record, keeps the number.
    const int city = s.rows.columnIndex(QStringLiteral("city_id"));
    EXPECT_EQ(s.rows.value(0, city), SqlValue(QStringLiteral("Москва")));
    EXPECT_EQ(s.rows.value(5, city), SqlValue(99));  // the target is gone: the raw key
    EXPECT_TRUE(m_toasts.isEmpty());

    // Publication can lag behind the state, so the test waits for the state with refresh 1 to
    // arrive before it compares the first published state with the last.
    ASSERT_TRUE(spinUntil([&] { return !m_published.isEmpty() && m_published.last().dataRefresh == 1; }));
    EXPECT_TRUE(m_published.first().loadingRows);
    EXPECT_FALSE(m_published.last().loadingRows);
}

// The shown rows of each search text: storage narrows by the search fields,
// then only rows whose shown cells (lookup labels included) hold the text
// stay; texts with letters beyond ASCII are matched by case folding in every
// shown cell, lookup labels included.
TEST_F(EntityBrowserControllerTest, SearchKeepsRowsWhoseShownCellsHoldTheText) {
    struct Case {
        QString text;
        QList<qint64> expected;
    };
    // Blank text counts as no search and keeps all seven rows. "3 ,5" finds the same rows as
    // "3,5", so the space before the comma makes no difference. "мОСК" finds item 1 through its
    // city label "Москва", which the item itself holds only as a key.
    const Case cases[] = {
        {QStringLiteral("   "), {1, 2, 3, 4, 5, 6, 7}},
        {QStringLiteral("abc"), {7}},  // item 5 has it only in the hidden note
        {QStringLiteral("APP"), {1}},
        {QStringLiteral("3,5"), {1, 7}},
        {QStringLiteral("3 ,5"), {1, 7}},
        {QStringLiteral("ёЖиК"), {2}},
        {QStringLiteral("Ёжик БОЛЬШОЙ"), {2}},
        {QStringLiteral("οδυσσευς"), {3}},
        {QStringLiteral("мОСК"), {1}},
        {QStringLiteral("oslo"), {}},  // a shown label, but of no search field
        {QStringLiteral("Ж"), {2}},
        {QStringLiteral("Ω"), {}},
    };
    for (const Case& c : cases) {
        // The text is stored while no controller exists, so the first load of the new one is
        // already narrowed and the search timer plays no part.
        m_controller.reset();
        m_uiState->setSearchText(QStringLiteral("item"), c.text);
        init();
        EXPECT_EQ(shownIds(), c.expected) << c.text.toStdString();
        EXPECT_TRUE(m_toasts.isEmpty()) << c.text.toStdString();
    }
}

TEST_F(EntityBrowserControllerTest, ABurstOfKeystrokesStoresAndLoadsOnce) {
    init();
    controller().setSearchText(QStringLiteral("a"));
    controller().setSearchText(QStringLiteral("ab"));
    controller().setSearchText(QStringLiteral("abc"));
    controller().setSearchText(QStringLiteral("abc"));
    // The state takes the text at once, but storing it waits for the timer, so at this point
    // nothing has been stored yet.
    EXPECT_EQ(controller().state().searchText, QStringLiteral("abc"));
    EXPECT_EQ(m_uiState->get(QStringLiteral("item")).searchText, std::nullopt);
    // The load of init() made the count 1, so the whole burst may add just one.
    ASSERT_TRUE(spinUntil([&] { return controller().state().dataRefresh == 2; }));
    // Leaves time for a second load, which would raise the count to 3, to appear if the keystrokes
    // were not merged.
    spinFor(400);
    EXPECT_EQ(controller().state().dataRefresh, 2);
    EXPECT_EQ(shownIds(), QList<qint64>({7}));
    EXPECT_EQ(m_uiState->get(QStringLiteral("item")).searchText, QStringLiteral("abc"));
}

// A load that ends after a later one is dropped: the later one decides the
// rows.
TEST_F(EntityBrowserControllerTest, AnOlderLoadThatEndsLastIsDropped) {
    init();
    bool released = false;
    QList<quint64> held;
    // The read the next load takes; the search's reads after it pass.
    const quint64 heldRead = controller().state().readGeneration + 1;
    m_reader->setResultHold([&](quint64 generation) -> QCoro::Task<> {
        // Reads of other generations must pass at once. If they were held too, the later load
        // could not finish before the older one.
        if (generation != heldRead) co_return;
        held << generation;
        while (!released) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
    });
    auto first = controller().loadRows();
    // The older read must be under way and held before the search text changes; otherwise the two
    // loads would not overlap.
    ASSERT_TRUE(spinUntil([&] { return !held.isEmpty(); }));

    controller().setSearchText(QStringLiteral("pear"));
    waitForTask(controller().loadRows());
    spinFor(400);  // the search timer's own load as well
    EXPECT_EQ(shownIds(), QList<qint64>({4}));
    // The older load must leave this count as it is. Equal rows alone would not show that its
    // result was dropped rather than applied and then replaced.
    const int refresh = controller().state().dataRefresh;

    released = true;
    // The older load still runs to its end once released. It has to finish without touching the
    // rows, the count or the loading flag, and without a toast.
    waitForTask(std::move(first));
    EXPECT_EQ(shownIds(), QList<qint64>({4}));
    EXPECT_EQ(controller().state().dataRefresh, refresh);
    EXPECT_FALSE(controller().state().loadingRows);
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(EntityBrowserControllerTest, NothingIsPublishedAfterDisposeAndALateReadIsDropped) {
    init();
    bool released = false;
    bool holding = false;
    // Here every read is held, whatever its generation, so the load is still open when the
    // controller is disposed.
    m_reader->setResultHold([&](quint64) -> QCoro::Task<> {
        holding = true;
        while (!released) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
    });
    auto load = controller().loadRows();
    ASSERT_TRUE(spinUntil([&] { return holding; }));
    // Lets publications already on their way arrive, so that the count taken next changes only if
    // something is published after dispose().
    spinFor(50);
    const qsizetype published = m_published.size();
    controller().dispose();
    released = true;
    waitForTask(std::move(load));
    // Calls made after dispose() must end without effect: the active entity stays "item", and
    // neither this load nor the search text publishes anything.
    waitForTask(controller().loadEntity(QStringLiteral("city"), true));
    controller().setSearchText(QStringLiteral("x"));
    spinFor(300);
    EXPECT_EQ(m_published.size(), published);
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));
    // The load was still running at dispose(), yet the flag must not stay set.
    EXPECT_FALSE(controller().state().loadingRows);
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(EntityBrowserControllerTest, AFailingRowQueryFallsBackToKeysAndNamesTheStage) {
    struct Case {
        QString keyField;
        QList<qint64> expectedIds;
        QStringList expectedColumns;
    };
    const Case cases[] = {
        // The preset shows a formula whose SQL fails: the fallback list.
        {QStringLiteral("name"), {1, 2, 3, 4, 5, 6, 7}, {"id", "name"}},
        // The key field itself fails: the fallback fails too, no rows.
        {QStringLiteral("broken"), {}, {}},
    };
    for (const Case& c : cases) {
        // The controller goes before the registry and the preset are changed, so the next init()
        // starts from the changed ones.
        m_controller.reset();
        m_toasts.clear();
        EntityMeta& item = (*m_registry)[QStringLiteral("item")];
        // The added field has a formula that calls an SQL function that does not exist, so any
        // query that includes it fails.
        item.fields.append(field("broken"));
        item.formulas.insert(QStringLiteral("broken"),
                             FormulaMeta{QStringLiteral("no_such_function({t}.\"name\")"), std::nullopt, std::nullopt});
        item.keyField = c.keyField;
        // The preset is made after the field is added and then shows it, which makes the main row
        // query fail in both cases. The key field alone decides whether the fallback works: "name"
        // can be read, "broken" cannot.
        const ViewPreset base = m_presetRepo->getOrCreateBasePreset(item);
        ViewPreset::Changes changes;
        changes.columns = QStringList{"name", "broken"};
        m_presetRepo->updatePreset(base.copyWith(changes));

        init();
        EXPECT_EQ(shownIds(), c.expectedIds) << c.keyField.toStdString();
        EXPECT_EQ(controller().state().rows.columnNames(), c.expectedColumns);
        EXPECT_FALSE(controller().state().loadingRows);
        // A failed load still counts as one refresh, with fallback rows or with none.
        EXPECT_EQ(controller().state().dataRefresh, 1);
        // One toast in each case, even when the fallback fails as well.
        EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Grid loading failed (stage: entity_list).")});
        *m_registry = registry();
    }
}

// The fallback list is read on the worker too: a reader that cannot open
// at all leaves the grid empty, never loading.
TEST_F(EntityBrowserControllerTest, AReaderThatCannotOpenEndsLoadingWithAnEmptyGrid) {
    // The reader is replaced before init(), so the very first load meets the file that is not
    // there.
    m_reader = std::make_shared<RecordReader>(path(QStringLiteral("gone.bq")));
    init();
    EXPECT_FALSE(controller().state().loadingRows);
    EXPECT_EQ(shownIds(), QList<qint64>());
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Grid loading failed (stage: entity_list).")});
}

TEST_F(EntityBrowserControllerTest, BadEntityOrStoredStateGivesThePartsOutcome) {
    // An unknown entity.
    controller(QStringLiteral("ghost"));
    init();
    EXPECT_FALSE(controller().state().loadingRows);
    EXPECT_TRUE(controller().state().rows.empty());
    // With no entity to take a preset from, the placeholder preset stays in the state.
    EXPECT_EQ(controller().state().activePreset.name(), QStringLiteral("Loading"));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Entity loading failed.")});

    // Broken stored state reads as none.
    m_controller.reset();
    m_toasts.clear();
    // Written straight into the preferences, under the key the UI state is read from, because the
    // UI state's own setters would not produce broken JSON.
    m_prefs.setString(uiStateKey(QStringLiteral("item")), QStringLiteral("{not json"));
    init();
    EXPECT_EQ(shownIds().size(), 7);
    EXPECT_EQ(controller().state().searchText, QString());
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(EntityBrowserControllerTest, SelectionIsRestoredTappedAndADeletedRecordClears) {
    // The selection is stored before init(), which must bring back both the id and the detail
    // record.
    m_uiState->setSelectedId(QStringLiteral("item"), QVariant::fromValue(qint64(2)));
    init();
    ASSERT_TRUE(controller().state().detailRecord);
    EXPECT_EQ(controller().state().selectedId, SqlValue(2));
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("name")),
              SqlValue(QStringLiteral("ЁЖИК большой")));

    waitForTask(controller().onRowTap(SqlValue(2)));  // tapping the selected row deselects it
    EXPECT_FALSE(controller().state().selectedId);
    // Ids are compared with their type. The text is selected as text, and it does not equal the
    // number deselected just before.
    waitForTask(controller().onRowTap(SqlValue(QStringLiteral("2"))));  // text "2" is not the number 2
    EXPECT_EQ(controller().state().selectedId, SqlValue(QStringLiteral("2")));
    waitForTask(controller().onRowTap(SqlValue(4)));
    EXPECT_EQ(controller().state().selectedId, SqlValue(4));
    EXPECT_EQ(m_uiState->get(QStringLiteral("item")).selectedId, QVariant::fromValue(qint64(4)));

    // The row is deleted behind the controller's back, so the grid still lists it when it is
    // selected.
    exec().rawUpdate(QStringLiteral("DELETE FROM item WHERE id = 5"));
    waitForTask(controller().selectRow(SqlValue(5)));
    // The earlier selection of 4 does not come back: the id, the detail record and the stored
    // selection are all cleared.
    EXPECT_FALSE(controller().state().selectedId);
    EXPECT_FALSE(controller().state().detailRecord);
    EXPECT_FALSE(controller().state().loadingDetail);
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Record not found (possibly deleted).")});
    EXPECT_FALSE(m_uiState->get(QStringLiteral("item")).selectedId.isValid());
}

TEST_F(EntityBrowserControllerTest, SelectionAwaitsTheFormCommitHookFirst) {
    init();
    QStringList order;
    controller().setFormCommitHook([&]() -> QCoro::Task<> {
        order << QStringLiteral("commit");
        co_return;
    });
    QObject::connect(&controller(), &EntityBrowserController::stream, [&](const EntityBrowserState& s) {
        // The size check adds the entry once, and only after the commit has been noted, since
        // further states with the same selection may follow.
        if (s.selectedId && order.size() == 1) order << QStringLiteral("selected");
    });
    waitForTask(controller().selectRow(SqlValue(1)));
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, QStringList({"commit", "selected"}));
    // Once unregistered, the hook is no longer called: clearing the selection leaves the list at
    // two entries.
    controller().unregisterFormCommitHook();
    waitForTask(controller().clearSelection());
    EXPECT_EQ(order.size(), 2);
}

TEST_F(EntityBrowserControllerTest, PresetsAreSanitisedForTheGridAndStored) {
    const EntityMeta& item = (*m_registry)[QStringLiteral("item")];
    ViewPreset base = m_presetRepo->getOrCreateBasePreset(item);
    ViewPreset::Changes changes;
    // "gone" is no field of the entity and "name" stands twice, so the columns shrink to name and
    // price. That result governs the rest: "code" is a real field but not a shown column, so its
    // width, filter, grouping and sort are dropped with it.
    changes.columns = QStringList{"name", "gone", "name", "price"};
    changes.widths = QMap<QString, double>{{"name", 120}, {"gone", 80}, {"code", 40}};
    changes.filters = QList<PresetFilter>{{"price", FilterOp::Gt, 2}, {"code", FilterOp::Eq, "X1"}};
    changes.groupBy = QStringList{"code", "price"};
    changes.sort = std::optional<SortSpec>(SortSpec{QStringLiteral("code"), false});
    m_presetRepo->updatePreset(base.copyWith(changes));
    init();
    const ViewPreset& shown = controller().state().activePreset;
    EXPECT_EQ(shown.columns(), QStringList({"name", "price"}));
    EXPECT_EQ(shown.widths(), (QMap<QString, double>{{"name", 120}}));
    ASSERT_EQ(shown.filters().size(), 1);
    EXPECT_EQ(shown.filters().front().field, QStringLiteral("price"));
    EXPECT_EQ(shown.groupBy(), QStringList{"price"});
    EXPECT_FALSE(shown.sort());
    // The cleaned preset is also stored, so the next start reads it as shown here.
    EXPECT_EQ(m_presetRepo->getActivePreset(item), shown);
    // The filter that is left, price above 2, is applied to the rows.
    EXPECT_EQ(shownIds(), QList<qint64>({1, 2, 4, 7}));

    // A preset's name is not one of its rules, whereas a different sort, width or filter value
    // makes the rules differ, even a width of 121 instead of 120.
    EXPECT_TRUE(EntityBrowserController::samePresetRules(shown, shown.copyWith({.name = QStringLiteral("Other")})));
    EXPECT_FALSE(EntityBrowserController::samePresetRules(
        shown, shown.copyWith({.sort = std::optional<SortSpec>(SortSpec{QStringLiteral("name"), true})})));
    EXPECT_FALSE(EntityBrowserController::samePresetRules(
        shown, shown.copyWith({.widths = QMap<QString, double>{{"name", 121}}})));
    EXPECT_FALSE(EntityBrowserController::samePresetRules(
        shown, shown.copyWith({.filters = QList<PresetFilter>{{"price", FilterOp::Gt, 3}}})));
    // When no listed column is known, the grid still gets one column instead of none.
    EXPECT_EQ(
        EntityBrowserController::sanitizePresetForGrid(item, shown.copyWith({.columns = QStringList{"x"}})).columns(),
        QStringList{"name"});
}

}  // namespace
