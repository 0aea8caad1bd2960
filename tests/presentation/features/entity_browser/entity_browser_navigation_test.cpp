/*
 * Drives the browser controller over the "item" and "city" tables and compares three things after
 * each step: the state it publishes, the toasts it raises and what the database and m_uiState
 * hold. Tests call init() first, then run each asynchronous call to its end with waitForTask, so
 * the checks that follow see a settled state. Values are often stored behind the controller's
 * back, which shows whether it reads the stored value or keeps its own. SQL triggers stand in for
 * write counters and for failing writes.
 */
#include "entity_browser_fixture.h"

#include "data/sqlite/sqlite_exception.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

namespace {

class EntityBrowserNavigationTest : public EntityBrowserTest {
protected:
    // Reads through a MetaRepo built for this call, so the answer comes from the database and not
    // from anything the controller remembers. It is nullopt until a choice of table has been
    // stored.
    std::optional<QString> storedLastEntity() {
        return MetaRepo(exec()).getAppMeta(EntityBrowserController::kLastEntityKey);
    }
    // Where the browser is: entity and selected record.
    std::pair<QString, std::optional<SqlValue>> at() const {
        return {m_controller->state().activeEntity, m_controller->state().selectedId};
    }
    // Builds the expected value for at() with a record selected. An empty selection cannot be
    // written this way, so those checks use make_pair with an empty optional.
    static std::pair<QString, std::optional<SqlValue>> place(const char* entity, qint64 id) {
        return {QLatin1String(entity), SqlValue(id)};
    }
    // Counts the writes to view_preset.
    void countPresetWrites() {
        // There is no IF NOT EXISTS, so a test can call this once only.
        exec().rawUpdate(QStringLiteral("CREATE TABLE preset_writes (n INTEGER)"));
        letFileTriggersRun(*exec().connection());
        // The trigger fires once per updated row, even when the values stay the same, and not for
        // an INSERT. Tests therefore compare counts before and after a step instead of expecting a
        // fixed total.
        exec().rawUpdate(
            QStringLiteral("CREATE TRIGGER count_preset_writes AFTER UPDATE ON view_preset "
                           "BEGIN INSERT INTO preset_writes VALUES (1); END"));
    }
    qint64 presetWrites() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM preset_writes")).toInteger().value_or(-1);
    }
};

TEST_F(EntityBrowserNavigationTest, JumpsKeepTheLastFourAndGoBackStepByStep) {
    init();
    waitForTask(controller().openRelated(QStringLiteral("city"), SqlValue(1)));  // nothing selected: no jump
    EXPECT_EQ(at(), std::make_pair(QStringLiteral("item"), std::optional<SqlValue>()));
    EXPECT_FALSE(controller().canGoBack());

    waitForTask(controller().selectRow(SqlValue(1)));
    // Starting from item 1, the five jumps leave item 1, city 1, item 2, city 2 and item 4 behind
    // in that order. The stack holds four, so the oldest, item 1, drops out and can no longer be
    // reached by going back.
    const std::pair<const char*, qint64> jumps[] = {{"city", 1}, {"item", 2}, {"city", 2}, {"item", 4}, {"city", 1}};
    for (const auto& [entity, id] : jumps) waitForTask(controller().openRelated(QLatin1String(entity), SqlValue(id)));
    EXPECT_EQ(at(), place("city", 1));
    ASSERT_TRUE(controller().state().detailRecord);
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("name")), SqlValue(QStringLiteral("Москва")));
    EXPECT_EQ(controller().state().navStack.size(), 4);

    // The stored selection of "item" is another record: going back still
    // shows the record the jump left.
    m_uiState->setSelectedId(QStringLiteral("item"), QVariant::fromValue(qint64(7)));
    // The stack is read from its newest entry: item 4 was left last and comes back first, city 1
    // is the last one left.
    const std::pair<QString, std::optional<SqlValue>> back[] = {place("item", 4), place("city", 2), place("item", 2),
                                                                place("city", 1)};
    for (const auto& expected : back) {
        ASSERT_TRUE(controller().canGoBack());
        waitForTask(controller().goBack());
        EXPECT_EQ(at(), expected);
        EXPECT_TRUE(controller().state().detailRecord);
    }
    EXPECT_FALSE(controller().canGoBack());
    // Going back on an empty stack is allowed: the place stays city 1 and no toast appears.
    waitForTask(controller().goBack());
    EXPECT_EQ(at(), place("city", 1));
    EXPECT_TRUE(m_toasts.isEmpty());
    // Jumps are not the user's choice of table.
    EXPECT_EQ(storedLastEntity(), std::nullopt);
}

TEST_F(EntityBrowserNavigationTest, ChangeEntityRestoresStoredStateAndTheLastChoiceReopens) {
    const EntityMeta city = m_registry->value(QStringLiteral("city"));
    const ViewPreset names = m_presetRepo->savePreset(city, QStringLiteral("Names"), {QStringLiteral("name")});
    init();
    waitForTask(controller().selectRow(SqlValue(1)));
    waitForTask(controller().openRelated(QStringLiteral("city"), SqlValue(1)));
    // These three values are stored while city 1 is on screen. Leaving "city" must not write the
    // shown selection over them, or the return below would find record 1 instead of 2.
    m_uiState->setSelectedId(QStringLiteral("city"), QVariant::fromValue(qint64(2)));
    m_uiState->setSearchText(QStringLiteral("city"), QStringLiteral("sl"));
    m_uiState->setLastPresetId(QStringLiteral("city"), names.id());

    waitForTask(controller().changeEntity(QStringLiteral("item")));
    EXPECT_EQ(at(), place("item", 1));
    waitForTask(controller().changeEntity(QStringLiteral("city")));
    EXPECT_EQ(at(), place("city", 2));
    EXPECT_EQ(controller().state().searchText, QStringLiteral("sl"));
    EXPECT_EQ(controller().state().activePreset.id(), names.id());
    // The restored search text is applied to the rows as well as shown: only city 2 matches "sl".
    EXPECT_EQ(shownIds(), QList<qint64>{2});
    // The single entry comes from the openRelated call above. The two changes of table neither add
    // to the stack nor empty it.
    EXPECT_EQ(controller().state().navStack, QList<NavEntry>({NavEntry{QStringLiteral("item"), SqlValue(1)}}));
    EXPECT_EQ(storedLastEntity(), QStringLiteral("city"));

    // A jump shows "item" but leaves the stored choice at "city", so the next start opens "city".
    waitForTask(controller().openRelated(QStringLiteral("item"), SqlValue(4)));
    EXPECT_EQ(storedLastEntity(), QStringLiteral("city"));
    // The old controller has to go first so that the call below builds a new one with the stored
    // key. m_uiState lives on, and the selection of city 2 is taken from there.
    m_controller.reset();
    controller(storedLastEntity());
    init();
    EXPECT_EQ(at(), place("city", 2));

    // Unlike a jump, openRecord counts as a choice of table and replaces the stored key.
    waitForTask(controller().openRecord(QStringLiteral("item"), SqlValue(3)));
    EXPECT_EQ(at(), place("item", 3));
    EXPECT_EQ(storedLastEntity(), QStringLiteral("item"));
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(EntityBrowserNavigationTest, OpenRecordAndCalendarTaps) {
    init();
    waitForTask(controller().selectRow(SqlValue(2)));
    // An unknown entity is refused before anything moves: item 2 stays selected and no last entity
    // is stored. Compare the missing record 404 below, where the table is known and does get
    // opened.
    waitForTask(controller().openRecord(QStringLiteral("ghost"), SqlValue(1)));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Record not found (possibly deleted).")});
    EXPECT_EQ(at(), place("item", 2));
    EXPECT_EQ(storedLastEntity(), std::nullopt);

    // The open event tapped again closes it: the text 2 names the number 2.
    waitForTask(controller().onCalendarRecordTap(QStringLiteral("item"), SqlValue(QStringLiteral("2"))));
    EXPECT_EQ(at(), std::make_pair(QStringLiteral("item"), std::optional<SqlValue>()));

    // A tap on a record of another table opens it there and stores that table as the last choice.
    waitForTask(controller().onCalendarRecordTap(QStringLiteral("city"), SqlValue(2)));
    EXPECT_EQ(at(), place("city", 2));
    EXPECT_EQ(storedLastEntity(), QStringLiteral("city"));

    // Cleared so that the comparison below proves exactly one new message, not the one left from
    // "ghost".
    m_toasts.clear();
    waitForTask(controller().openRecord(QStringLiteral("item"), SqlValue(404)));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Record not found (possibly deleted).")});
    // The browser has moved from "city" to "item" although the record does not exist, and nothing
    // is selected there. None of the opens in this test left an entry to go back to.
    EXPECT_EQ(at(), std::make_pair(QStringLiteral("item"), std::optional<SqlValue>()));
    EXPECT_FALSE(controller().canGoBack());
}

// Each change the grid hands back is stored and shown as stored; only a
// change of the rows' columns, filters or sort reads the rows again.
TEST_F(EntityBrowserNavigationTest, UpdatePresetStoresAndReadsRowsOnlyWhenTheyChange) {
    // One change to the base preset. The label is printed when a check fails, and reads tells
    // whether the rows must be loaded again.
    struct Case {
        const char* what;
        ViewPreset::Changes changes;
        bool reads;
    };
    init();
    const ViewPreset base = controller().state().activePreset;
    QStringList reversed = base.columns();
    std::reverse(reversed.begin(), reversed.end());
    // With a single column the reversed list would equal the original, and dropping the last
    // column would leave none.
    ASSERT_GT(reversed.size(), 2);
    const Case cases[] = {
        {"width", {.widths = QMap<QString, double>{{"name", 140}}}, false},
        {"column order", {.columns = reversed}, false},
        {"grouping", {.groupBy = QStringList{"code"}}, false},
        {"totals", {.totals = QStringList{"price"}}, false},
        {"collapsed groups", {.collapsedGroups = QStringList{"s:X1"}}, false},
        {"group sorts", {.groupSorts = QMap<QString, bool>{{"code", false}}}, false},
        {"a column less", {.columns = base.columns().mid(0, base.columns().size() - 1)}, true},
        {"a filter", {.filters = QList<PresetFilter>{{"price", FilterOp::Gt, 3}}}, true},
        {"the sort", {.sort = std::optional<SortSpec>(SortSpec{QStringLiteral("name"), false})}, true},
    };
    for (const Case& c : cases) {
        // Every case starts from the base preset again, so changes do not pile up. The refresh
        // count is taken after this reset, because the reset itself may read rows, as after the
        // filter case.
        waitForTask(controller().updatePreset(base));
        const int refresh = controller().state().dataRefresh;
        // States still on their way from the reset are let through and then dropped. A loadingRows
        // state among them would otherwise be counted for this case.
        spinFor(20);
        m_published.clear();

        const ViewPreset wanted = base.copyWith(c.changes);
        waitForTask(controller().updatePreset(wanted));
        spinFor(20);
        EXPECT_EQ(controller().state().activePreset, wanted) << c.what;
        EXPECT_EQ(m_presetRepo->getActivePreset(m_registry->value(QStringLiteral("item"))), wanted) << c.what;
        EXPECT_EQ(controller().state().dataRefresh, refresh + (c.reads ? 1 : 0)) << c.what;
        // loadingRows is false again once the rows have arrived, so the final state cannot show
        // that a load took place. The whole list of published states is searched instead.
        const bool loaded = std::any_of(m_published.cbegin(), m_published.cend(),
                                        [](const EntityBrowserState& s) { return s.loadingRows; });
        EXPECT_EQ(loaded, c.reads) << c.what;
    }
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(EntityBrowserNavigationTest, PresetsAreCleanedStoredOnceAndAFailedStoreKeepsTheShownOne) {
    const EntityMeta item = m_registry->value(QStringLiteral("item"));
    init();
    countPresetWrites();

    // Every column names a deleted field: the key field alone, filters,
    // grouping and sort on them gone, stored that way.
    ViewPreset gone = m_presetRepo->savePreset(item, QStringLiteral("Gone"), {QStringLiteral("old")});
    gone = m_presetRepo->updatePreset(gone.copyWith({.filters = QList<PresetFilter>{{"old", FilterOp::Eq, 1}},
                                                     .groupBy = QStringList{"old"},
                                                     .sort = std::optional<SortSpec>(SortSpec{"old", true})}));
    // Taken after the two calls above, since updatePreset writes to view_preset too and would be
    // counted.
    const qint64 before = presetWrites();
    waitForTask(controller().changePreset(gone.id()));
    const ViewPreset shown = controller().state().activePreset;
    EXPECT_EQ(shown.columns(), QStringList{"name"});
    EXPECT_TRUE(shown.filters().isEmpty());
    EXPECT_TRUE(shown.groupBy().isEmpty());
    EXPECT_FALSE(shown.sort());
    EXPECT_EQ(m_presetRepo->getActivePreset(item), shown);
    // Cleaning and storing together cost one update, not one for each part that was removed.
    EXPECT_EQ(presetWrites(), before + 1);
    // The rows carry "id" although the preset lists only "name", so records can be identified
    // whatever columns are shown.
    EXPECT_EQ(controller().state().rows.columnNames(), QStringList({"id", "name"}));
    EXPECT_EQ(m_uiState->get(QStringLiteral("item")).lastPresetId, gone.id());

    // A clean preset with totals and collapsed groups is not written again.
    ViewPreset clean = m_presetRepo->savePreset(item, QStringLiteral("Clean"), {QStringLiteral("price")});
    clean = m_presetRepo->updatePreset(
        clean.copyWith({.totals = QStringList{"price"}, .collapsedGroups = QStringList{"n:1"}}));
    const qint64 cleanWrites = presetWrites();
    waitForTask(controller().changePreset(clean.id()));
    EXPECT_EQ(controller().state().activePreset, clean);
    EXPECT_EQ(presetWrites(), cleanWrites);

    // updatePreset with deleted columns only: cleaned and stored.
    waitForTask(controller().updatePreset(clean.copyWith({.columns = QStringList{"nope", "nada"}})));
    EXPECT_EQ(controller().state().activePreset.columns(), QStringList{"name"});
    EXPECT_EQ(m_presetRepo->getActivePreset(item).columns(), QStringList{"name"});

    // A store that fails reaches the caller; the shown preset stays.
    letFileTriggersRun(*exec().connection());
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER refuse_preset BEFORE UPDATE ON view_preset "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger refuses each later update of view_preset, so this part has to stay at the end of
    // the test. The exception passes through waitForTask, and the width of 9 must not show up in
    // the state.
    const ViewPreset current = controller().state().activePreset;
    EXPECT_THROW(
        waitForTask(controller().updatePreset(current.copyWith({.widths = QMap<QString, double>{{"name", 9}}}))),
        SqliteException);
    EXPECT_EQ(controller().state().activePreset, current);
    EXPECT_TRUE(m_toasts.isEmpty());
}

class EntityBrowserSidebarTest : public EntityBrowserNavigationTest {
protected:
    // The registry must be complete before storeMeta writes it, and the UPDATE needs those rows to
    // exist.
    void SetUp() override {
        EntityBrowserNavigationTest::SetUp();
        // Four entities: "city", "item" and two more over the same tables.
        for (const char* key : {"depot", "zone"}) {
            EntityMeta extra = m_registry->value(QStringLiteral("city"));
            extra.entityKey = QLatin1String(key);
            m_registry->insert(extra.entityKey, extra);
        }
        storeMeta(*m_registry);
        // Orders start at 11 or more, so the places 0 to 3 written by a test cannot be mistaken
        // for the starting values. The comparison yields 1 for "zone" and 0 for the others.
        exec().rawUpdate(
            QStringLiteral("UPDATE meta_entity SET sidebar_order = 10 + rowid, sidebar_hidden = "
                           "entity_key = 'zone'"));
    }
    // entity key -> (order, hidden), as stored.
    QMap<QString, std::pair<qint64, qint64>> stored() {
        // A value that is not an integer becomes -1, which no expected place or flag equals.
        QMap<QString, std::pair<qint64, qint64>> out;
        for (const SqlRow& row :
             exec().rawQuery(QStringLiteral("SELECT entity_key, sidebar_order, sidebar_hidden FROM meta_entity")))
            out.insert(row.value(QStringLiteral("entity_key")).toText(),
                       {row.value(QStringLiteral("sidebar_order")).toInteger().value_or(-1),
                        row.value(QStringLiteral("sidebar_hidden")).toInteger().value_or(-1)});
        return out;
    }
};

TEST_F(EntityBrowserSidebarTest, OrderAndHiddenFlagsAreWrittenForEveryEntity) {
    init();
    // The place is the position in the list, counted from 0: zone 0, item 1, city 2, depot 3.
    controller().updateSidebarOrder({"zone", "item", "city", "depot"});
    // The list is the full set of hidden entities, not an addition to it: "zone" started hidden
    // and is shown again because it is left out.
    controller().updateSidebarHidden({"item", "depot"});
    const QMap<QString, std::pair<qint64, qint64>> expected{
        {"city", {2, 0}}, {"depot", {3, 1}}, {"item", {1, 1}}, {"zone", {0, 0}}};
    EXPECT_EQ(stored(), expected);
    // The registry in memory is not changed by these writes.
    EXPECT_FALSE(controller().registry().value(QStringLiteral("item")).sidebarHidden);
}

// A refused row leaves every stored place and flag as it was, and the caller
// learns of it.
TEST_F(EntityBrowserSidebarTest, ARefusedRowChangesNothing) {
    init();
    const auto before = stored();
    // "item" is third in the new order and third in registry order.
    letFileTriggersRun(*exec().connection());
    // ABORT undoes only the statement that was refused. Rows changed by earlier statements, such
    // as "zone" and "city" ahead of "item", return to their old values only if a transaction
    // around all of them is rolled back.
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER refuse_third BEFORE UPDATE ON meta_entity "
                       "WHEN NEW.entity_key = 'item' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(controller().updateSidebarOrder({"zone", "city", "item", "depot"}), SqliteException);
    EXPECT_EQ(stored(), before);
    EXPECT_THROW(controller().updateSidebarHidden({"city"}), SqliteException);
    EXPECT_EQ(stored(), before);
}

}  // namespace
