/*
 * Checks what the browser does when the database changes beneath it. Tests write rows or metadata
 * directly through exec(), announce the change through the sync coordinator or ask for a refresh
 * themselves, and then compare the controller's state, registry and messages with what is stored.
 * An update carries running totals, so its numbers decide whether it is new, and an open draft
 * postpones it. The last test ties the state stream to a real table view to see that scroll
 * position and selection outlive a reload.
 */
#include "entity_browser_fixture.h"

#include "presentation/widgets/grid/record_table_model.h"
#include "support/item_model_check.h"

#include <QCoro/QCoroTimer>
#include <QScrollBar>
#include <QTableView>

#include <chrono>

#include <gtest/gtest.h>

namespace {

class EntityBrowserRefreshTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        EntityBrowserTest::SetUp();
        // The metadata tables must hold the registry before any test announces a structure update,
        // because the update reads the structure back from the database.
        storeMeta(*m_registry);
    }
    // Sends a sync update and waits until the controller has applied it.
    void publish(qint64 changes, qint64 schemaRefreshes) {
        // Both numbers are totals, not increments: tests pass 1, then 2, then 3, and a pair that
        // was applied before causes no new read.
        m_coordinator.publishUpdate(CloudSyncUpdate{changes, schemaRefreshes});
        ASSERT_TRUE(spinUntil([&] { return !controller().remoteRefreshRunning(); }));
        // Events still queued when the flag falls get a moment to run before the test looks at the
        // state.
        spinFor(20);
    }
    // The draft is an empty row: that a draft exists is enough to hold updates back, whatever it
    // contains.
    void openDraft() {
        EntityBrowserState::Changes changes;
        changes.draftRecord = std::optional<SqlRow>(SqlRow());
        controller().emitState(controller().state().copyWith(changes));
    }
    // Writes past the controller, so the new row stays off the screen until some refresh reads the
    // table.
    void insertItem(qint64 id, const char* name) {
        exec().rawInsert(QStringLiteral("INSERT INTO item (id, name) VALUES (?, ?)"), {id, QString::fromUtf8(name)});
    }
};

TEST_F(EntityBrowserRefreshTest, UpdatesAreAppliedOnceInOrderAndTheLastOneAtInit) {
    m_coordinator.publishUpdate(CloudSyncUpdate{2, 0});  // a pass before the browser opened
    init();
    ASSERT_TRUE(spinUntil([&] { return controller().state().dataRefresh == 2; }));
    EXPECT_EQ(controller().state().relationsRefresh, 1);

    // The row is a probe: if the repeated total of 2 caused a read, eight ids would be shown
    // instead of seven.
    insertItem(8, "Fig");
    publish(2, 0);  // applied already
    EXPECT_EQ(controller().state().dataRefresh, 2);
    EXPECT_EQ(shownIds().size(), 7);

    // A held first read: the second update's read waits for it.
    bool released = false;
    QList<quint64> held;
    // Each read records its generation and then polls every 5 ms until released is set. Afterwards
    // the hold stays installed but lets reads through at once, still recording them.
    m_reader->setResultHold([&](quint64 generation) -> QCoro::Task<> {
        held << generation;
        while (!released) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
    });
    // Sent directly and not through publish(), which would wait for a refresh that cannot finish
    // while the read is held.
    m_coordinator.publishUpdate(CloudSyncUpdate{3, 0});
    m_coordinator.publishUpdate(CloudSyncUpdate{4, 0});
    ASSERT_TRUE(spinUntil([&] { return !held.isEmpty(); }));
    // Gives the second update ample time to start a read of its own; without this pause a count of
    // 1 would prove nothing about the order.
    spinFor(200);
    EXPECT_EQ(held.size(), 1);
    released = true;
    ASSERT_TRUE(spinUntil([&] { return !controller().remoteRefreshRunning(); }));
    // The two updates are not merged: each makes its own read, and dataRefresh moves from 2 to 4.
    EXPECT_EQ(held.size(), 2);
    EXPECT_EQ(controller().state().dataRefresh, 4);
    EXPECT_EQ(shownIds().size(), 8);
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(EntityBrowserRefreshTest, TheSelectedRecordIsReadAgainOrDeselectedWithoutAMessage) {
    init();
    waitForTask(controller().selectRow(SqlValue(4)));
    // Taken after the selection has settled, so that the check below sees exactly one form refresh
    // caused by the update.
    const int form = controller().state().formRefresh;
    exec().rawUpdate(QStringLiteral("UPDATE item SET name = 'Pear II' WHERE id = 4"));
    publish(1, 0);
    ASSERT_TRUE(controller().state().detailRecord);
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("name")), SqlValue(QStringLiteral("Pear II")));
    EXPECT_EQ(controller().state().formRefresh, form + 1);

    exec().rawUpdate(QStringLiteral("DELETE FROM item WHERE id = 4"));
    publish(2, 0);
    EXPECT_FALSE(controller().state().selectedId);
    EXPECT_FALSE(controller().state().detailRecord);
    // The remembered selection has to go as well as the shown one, or the stored state would still
    // name a deleted record.
    EXPECT_FALSE(m_uiState->get(QStringLiteral("item")).selectedId.isValid());
    EXPECT_EQ(shownIds(), QList<qint64>({1, 2, 3, 5, 6, 7}));
    EXPECT_TRUE(m_toasts.isEmpty());
}

// While a draft is open nothing changes on screen; structure updates say
// they wait, each one; when the draft goes the new structure is read and
// handed to every holder.
TEST_F(EntityBrowserRefreshTest, UpdatesWaitForAnOpenDraft) {
    std::shared_ptr<const MetaRegistry> announced;
    init();
    QObject::connect(&controller(), &EntityBrowserController::registryChanged,
                     [&](std::shared_ptr<const MetaRegistry> r) { announced = std::move(r); });
    // Reads the table before it changes. Otherwise the later read of the new column could succeed
    // merely because the repository met the table for the first time.
    m_entityRepo->list({QStringLiteral("id")}, QStringLiteral("item"), std::nullopt,
                       SortSpec{QStringLiteral("id"), true});
    openDraft();
    spinFor(20);
    // Counted after the draft's own state has been delivered, so any growth from here on comes
    // from an update.
    const qsizetype published = m_published.size();

    insertItem(8, "Fig");
    exec().rawUpdate(QStringLiteral("ALTER TABLE item ADD COLUMN extra TEXT"));
    exec().rawUpdate(QStringLiteral("UPDATE item SET extra = 'x' || id"));
    MetaRegistry changed = registry();
    changed[QStringLiteral("item")].fields.append(field("extra"));
    storeMeta(changed);

    // Only the first total rises, so this is a change of rows alone: it waits without a message.
    publish(1, 0);
    EXPECT_EQ(m_published.size(), published);
    EXPECT_TRUE(m_toasts.isEmpty());
    publish(2, 1);
    publish(3, 2);
    EXPECT_EQ(m_published.size(), published);
    const QString deferred = QStringLiteral("Structure update received. It will be applied after editing is finished.");
    EXPECT_EQ(m_toasts, QStringList({deferred, deferred}));
    EXPECT_FALSE(controller().registry().value(QStringLiteral("item")).hasField(QStringLiteral("extra")));

    // Ending the draft is what sets off the postponed work; no further update is published before
    // the checks below.
    waitForTask(controller().clearSelection());
    EXPECT_EQ(m_toasts.last(), QStringLiteral("Database structure updated from cloud."));
    EXPECT_EQ(shownIds().size(), 8);
    ASSERT_TRUE(announced);
    // Compares pointers: listeners receive the very snapshot the controller uses, not an equal
    // copy.
    EXPECT_EQ(announced, controller().registrySnapshot());
    EXPECT_TRUE(controller().registry().value(QStringLiteral("item")).hasField(QStringLiteral("extra")));
    // The main repository sees the new column although it had read the
    // table before.
    EXPECT_TRUE(m_entityRepo->registry().value(QStringLiteral("item")).hasField(QStringLiteral("extra")));
    const SqlTable extra = m_entityRepo
                               ->list({QStringLiteral("id"), QStringLiteral("extra")}, QStringLiteral("item"),
                                      std::nullopt, SortSpec{QStringLiteral("id"), true})
                               .rows;
    ASSERT_EQ(extra.columnCount(), 2);
    EXPECT_EQ(extra.value(0, 1), SqlValue(QStringLiteral("x1")));
    // The read worker too: a preset showing the new field reads it.
    const ViewPreset preset = controller().state().activePreset;
    waitForTask(controller().updatePreset(preset.copyWith({.columns = preset.columns() + QStringList{"extra"}})));
    EXPECT_TRUE(controller().state().rows.columnNames().contains(QStringLiteral("extra")));

    // The deferred refresh counts as the coordinator's last update.
    const int refresh = controller().state().dataRefresh;
    const qsizetype toasts = m_toasts.size();
    // Repeats the totals of the last postponed update. Had the late refresh not recorded them,
    // this would read and announce everything again.
    publish(3, 2);
    EXPECT_EQ(controller().state().dataRefresh, refresh);
    EXPECT_EQ(m_toasts.size(), toasts);
}

TEST_F(EntityBrowserRefreshTest, AStructureWithoutTheActiveEntityOpensTheSmallestKey) {
    init();
    waitForTask(controller().selectRow(SqlValue(1)));
    waitForTask(controller().openRelated(QStringLiteral("city"), SqlValue(1)));
    waitForTask(controller().changeEntity(QStringLiteral("item")));
    ASSERT_TRUE(controller().canGoBack());
    // A remembered selection for the entity that will be opened instead; record 2 must come up
    // selected with its details.
    m_uiState->setSelectedId(QStringLiteral("city"), QVariant::fromValue(qint64(2)));

    MetaRegistry changed = registry();
    // Moves the description to the key "venue", so "item" vanishes while two candidates remain;
    // "city" sorts before "venue" and is opened.
    EntityMeta venue = changed.take(QStringLiteral("item"));
    venue.entityKey = QStringLiteral("venue");
    venue.lookups.clear();
    changed.insert(venue.entityKey, venue);
    storeMeta(changed);
    publish(1, 1);

    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("city"));
    EXPECT_EQ(controller().state().selectedId, SqlValue(2));
    EXPECT_TRUE(controller().state().detailRecord);
    // Only which records are shown matters here, so the ids are sorted before the comparison.
    QList<qint64> ids = shownIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, QList<qint64>({1, 2}));
    // The stack pointed into the entity that is gone.
    EXPECT_FALSE(controller().canGoBack());
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Database structure updated from cloud.")});
}

TEST_F(EntityBrowserRefreshTest, AnEmptyStructureReadKeepsTheRegistry) {
    init();
    const std::shared_ptr<const MetaRegistry> before = controller().registrySnapshot();
    // Leaves the structure read with no entities. The controller must then keep the same snapshot
    // object, as the pointer comparison below shows.
    exec().rawUpdate(QStringLiteral("DELETE FROM meta_entity"));
    publish(1, 1);
    EXPECT_EQ(controller().registrySnapshot(), before);
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));
    EXPECT_EQ(shownIds().size(), 7);
}

// The grid follows a reload without a reset: it stays where it was
// scrolled, and the selected record stays selected wherever it moved.
TEST_F(EntityBrowserRefreshTest, RefreshCurrentViewKeepsScrollAndSelectionOfTheGrid) {
    for (qint64 id = 100; id < 400; ++id) insertItem(id, "Bulk");
    init();
    RecordTableModel model;
    checkItemModel(&model);
    QTableView view;
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setModel(&model);
    // The stream also delivers states whose rows did not change, so the rows are swapped only when
    // dataRefresh differs from the last one seen. Starting at -1 lets the first state through.
    QObject::connect(&controller(), &EntityBrowserController::stream, &model,
                     [&model, last = -1](const EntityBrowserState& s) mutable {
                         if (s.dataRefresh == last) return;
                         last = s.dataRefresh;
                         model.refreshRows(s.rows, QStringLiteral("id"));
                     });
    model.setRows(controller().state().rows);
    view.resize(400, 300);
    view.show();
    const auto rowOf = [&](qint64 id) {
        // The result of findRow is dereferenced unchecked, so the id must be among the rows shown.
        return static_cast<int>(*controller().state().rows.findRow("id", SqlValue(id)));
    };
    const auto selectedIds = [&] {
        QList<qint64> ids;
        for (const QModelIndex& index : view.selectionModel()->selectedRows())
            ids << model.rows().value(index.row(), 0).toInteger().value_or(-1);
        return ids;
    };
    view.selectRow(rowOf(250));
    // Set after selecting, because making a row current can itself scroll the view.
    view.verticalScrollBar()->setValue(120);
    waitForTask(controller().selectRow(SqlValue(250)));

    // Rows before it go, one comes after it.
    exec().rawUpdate(QStringLiteral("DELETE FROM item WHERE id BETWEEN 100 AND 109"));
    insertItem(900, "Late");
    waitForTask(controller().refreshCurrentView());
    spinFor(30);
    // Seven original items plus 300 bulk rows, less ids 100 to 109, plus the late one: 298.
    EXPECT_EQ(model.rowCount(), 7 + 300 - 10 + 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), 120);
    EXPECT_EQ(selectedIds(), QList<qint64>{250});
    EXPECT_EQ(model.rows().value(view.currentIndex().row(), 0), SqlValue(250));
    EXPECT_EQ(controller().state().selectedId, SqlValue(250));

    // The selected record is deleted: nothing stays selected.
    exec().rawUpdate(QStringLiteral("DELETE FROM item WHERE id = 250"));
    waitForTask(controller().refreshCurrentView());
    spinFor(30);
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_FALSE(controller().state().selectedId);
    EXPECT_EQ(view.verticalScrollBar()->value(), 120);
    EXPECT_TRUE(m_toasts.isEmpty());
}

}  // namespace
