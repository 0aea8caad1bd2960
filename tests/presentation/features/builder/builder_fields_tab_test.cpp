/*
 * Tests the Fields and Relations tabs first alone and then inside the builder page. Alone, a tab
 * receives its content through setInputs() or setEntities(), and user actions are observed as
 * signals; a drop in the form list is reported while the rows stay put. Inside the page, the same
 * actions pass through the dialogs into an encrypted database, where the tests read the outcome
 * with SQL. Much of this finishes after the click returns, so tests wait on a signal or a
 * condition. A probe called from an SQL trigger records what the page shows during a write.
 */
#include "application/builder/builder_repo.h"
#include "application/db/db_session_provider.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_fields_tab.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/builder/builder_relations_tab.h"
#include "presentation/features/builder/compact_search_field.h"
#include "presentation/features/builder/form_items_model.h"
#include "presentation/features/builder/form_items_view.h"
#include "support/item_model_check.h"
#include "support/screen_look.h"
#include "support/temp_dir_fixture.h"
#include "when_modal.h"
#include "support/utf8_text.h"
#include "support/wait_guard.h"
#include "support/file_triggers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace builder;

namespace {

// Builds a form of six items from three sources: fields and layout items, actions, and relation
// placements. Their sort orders run on from one source to the next, with the tab at 3, the action
// at 4 and the relation at 5, so the list has to merge them into one sequence.
BuilderFieldsTab::Inputs sampleInputs() {
    BuilderFieldsTab::Inputs in;
    EntityRow orders;
    orders.entityKey = t("orders");
    orders.tableName = t("orders");
    orders.title = t("Orders");
    in.entity = orders;
    FieldRow code;
    code.id = 1;
    code.name = t("code");
    code.label = t("Code");
    code.type = t("int");
    // Copied from `code`, so it keeps the type "int"; its subtitle is therefore "client_id • int",
    // although its title names the linked table.
    FieldRow client = code;
    client.id = 2;
    client.name = t("client_id");
    client.label = t("Client");
    client.sortOrder = 1;
    FieldRow doubled = code;
    doubled.id = 3;
    doubled.name = t("doubled");
    doubled.label = t("Doubled");
    doubled.type = t("real");
    doubled.sortOrder = 2;
    FieldRow tab;
    tab.id = 4;
    tab.name = t("__layout_4");
    // A layout item travels as a FieldRow with the type "layout"; its kind tells which sort it is.
    tab.type = t("layout");
    tab.kind = t("tab");
    tab.label = t("Main");
    tab.sortOrder = 3;
    in.formFieldItems = {code, client, doubled, tab};
    FormActionRow pay;
    pay.id = 5;
    pay.actionId = t("btn_pay_1");
    pay.label = t("Pay");
    pay.sortOrder = 4;
    in.formActions = {pay};
    RelationRow lines;
    lines.id = 6;
    lines.entityKey = t("orders");
    lines.name = t("Lines");
    lines.childEntity = t("lines");
    lines.foreignKeyInChild = t("order_id");
    in.relations = {lines};
    RelationPlacementRow place;
    // Links to the relation above by its id, 6. The relation itself holds the texts and the
    // placement holds the position.
    place.relationId = 6;
    place.sortOrder = 5;
    place.isImplicit = true;
    in.formRelationItems = {place};
    // Being listed here makes the title say "Calculation", while the subtitle still shows the
    // stored type "real".
    in.formulaFields = {t("doubled")};
    in.lookupTitles = {{t("client_id"), t("Clients")}};
    return in;
}

// The expected keys in form order: a prefix for the sort of item, then the id set in
// sampleInputs(). Tests use them to recognise a row wherever it stands.
QStringList sampleKeys() { return {t("ff_1"), t("ff_2"), t("ff_3"), t("fl_4"), t("a_5"), t("r_6")}; }

TEST(BuilderFieldsTabTest, ListsTheFormWithItsTitlesAndSubtitles) {
    BuilderFieldsTab tab;
    checkItemModel(tab.formModel());
    tab.resize(1000, 600);
    tab.setInputs(sampleInputs());
    const FormItemsModel* model = tab.formModel();
    ASSERT_EQ(model->rowCount(), 6);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(model->index(row).data(FormItemsModel::KeyRole).toString(), sampleKeys()[row]);
    // The brackets hold the type label, the linked table or the sort of item; an action shows its
    // bare label.
    const QStringList expectedTitles = {
        t("Code (Number (integer))"), t("Client (→ Clients)"), t("Doubled (Calculation)"), t("Main (Tab)"), t("Pay"),
        t("Lines (Collection)")};
    const QStringList expectedSubtitles = {t("code • int"),     t("client_id • int"),
                                           t("doubled • real"), t("layout - new form tab"),
                                           t("btn_pay_1"),      t("from lines (order_id)")};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(model->index(row).data(Qt::DisplayRole).toString(), expectedTitles[row]) << row;
        EXPECT_EQ(model->index(row).data(FormItemsModel::SubtitleRole).toString(), expectedSubtitles[row]) << row;
    }
    ASSERT_EQ(tab.collectionsList()->count(), 1);
    // The list draws its entries with widgets, so the subtitle is read from the label inside the
    // entry's widget and not from the item.
    const QLabel* sub =
        tab.collectionsList()->itemWidget(tab.collectionsList()->item(0))->findChild<QLabel*>(t("collectionSubtitle"));
    EXPECT_EQ(sub->text(), t("from lines (order_id) • fields: Auto"));
}

TEST(BuilderFieldsTabTest, ThePaletteShowsTheTypeLabels) {
    BuilderFieldsTab tab;
    checkItemModel(tab.formModel());
    tab.resize(1000, 600);
    tab.show();
    tab.setInputs(sampleInputs());
    QStringList labels;
    for (const QToolButton* entry : tab.paletteEntries()) labels << entry->text();
    // The order matters as well as the words, because other steps pick palette entries by
    // position, such as 3 for the integer field and 11 for the tab.
    EXPECT_EQ(labels,
              (QStringList{t("Text"), t("Text (multiline)"), t("Number"), t("Number (integer)"), t("Yes/No"), t("Date"),
                           t("Date+Time"), t("Date+Time+TZ"), t("Calculation"), t("Button"), t("Divider"), t("Tab")}));
    QSignalSpy created(&tab, &BuilderFieldsTab::createFieldRequested);
    tab.paletteEntries()[3]->click();
    // wait() counts signals that arrive after it is called, so this passes because the request
    // comes from the event loop, once click() has returned.
    ASSERT_TRUE(created.wait(1000));
    EXPECT_EQ(created.first().first().toInt(), 3);
}

// One width on either side of the switch: the wide form shows palette and collections, the narrow
// one shows the strip instead.
TEST(BuilderFieldsTabTest, WideAndNarrowLayouts) {
    struct Case {
        int width;
        bool wide;
    } cases[] = {{1000, true}, {700, false}};
    for (const Case& c : cases) {
        BuilderFieldsTab tab;
        checkItemModel(tab.formModel());
        tab.resize(c.width, 600);
        tab.show();
        tab.setInputs(sampleInputs());
        // Lets the tab finish its layout for the given width before visibility is read.
        QApplication::processEvents();
        EXPECT_EQ(tab.isWide(), c.wide) << c.width;
        EXPECT_EQ(tab.collectionsList()->isVisible(), c.wide) << c.width;
        EXPECT_EQ(tab.findChild<QWidget*>(t("fieldsTabPalette"))->isVisible(), c.wide) << c.width;
        EXPECT_EQ(tab.findChild<QWidget*>(t("fieldsTabStrip"))->isVisible(), !c.wide) << c.width;
        // Collections keep their entry in the form list either way.
        EXPECT_EQ(tab.formModel()->rowCount(), 6) << c.width;
    }
}

TEST(BuilderFieldsTabTest, TheSearchBoxShowsTheFilterAndStopsDragging) {
    BuilderFieldsTab tab;
    checkItemModel(tab.formModel());
    tab.resize(1000, 600);
    tab.show();
    BuilderFieldsTab::Inputs in = sampleInputs();
    // None of the six titles contains "lay", but the subtitle of the tab item does, "layout - new
    // form tab", so one row is left.
    in.fieldSearch = t("lay");
    QSignalSpy searched(&tab, &BuilderFieldsTab::fieldSearchChanged);
    tab.setInputs(in);
    EXPECT_EQ(tab.searchField()->text(), t("lay"));
    // Text that arrives through setInputs() must not be reported as a search by the user, or the
    // owner would get its own value back as a change.
    EXPECT_TRUE(searched.isEmpty());
    EXPECT_EQ(tab.formModel()->rowCount(), 1);
    // While filtered, a row number is not a place in the form: the tab item is row 0 here but row
    // 3 in the full list, so moving by row would hit the wrong item.
    EXPECT_FALSE(tab.formModel()->flags(tab.formModel()->index(0)).testFlag(Qt::ItemIsDragEnabled));
    // mimeData() hands a new object to the caller, which the unique_ptr deletes.
    std::unique_ptr<QMimeData> data(tab.formModel()->mimeData({tab.formModel()->index(0)}));
    EXPECT_FALSE(tab.formModel()->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
    // Removes the last letter, so exactly one change is reported, with "la".
    QTest::keyClick(tab.searchField(), Qt::Key_Backspace);
    ASSERT_EQ(searched.size(), 1);
    EXPECT_EQ(searched.first().first().toString(), t("la"));
    in.fieldSearch.clear();
    tab.setInputs(in);
    EXPECT_TRUE(tab.searchField()->text().isEmpty());
    EXPECT_TRUE(tab.formModel()->flags(tab.formModel()->index(0)).testFlag(Qt::ItemIsDragEnabled));
}

// Covers the conversion from a drop gap to a final position, and checks that the model leaves the
// reordering to whoever receives the signal.
TEST(BuilderFieldsTabTest, ADropReportsTheMoveAndLeavesTheRows) {
    struct Case {
        int from;
        // The gap in front of this row, counted while the dragged row is still in place. Moving
        // down therefore loses one: from 0 into gap 3 ends at 2. Moving up does not: from 4 into
        // gap 1 ends at 1.
        int dropRow;  // -1: below the last row
        int expectedTo;
    } cases[] = {{0, -1, 5}, {0, 3, 2}, {4, 1, 1}, {2, 3, 2}};
    for (const Case& c : cases) {
        BuilderFieldsTab tab;
        checkItemModel(tab.formModel());
        tab.setInputs(sampleInputs());
        FormItemsModel* model = tab.formModel();
        QSignalSpy moved(&tab, &BuilderFieldsTab::formItemsReordered);
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(c.from)}));
        // The false return goes with the unchanged row count: the model passes the request on and
        // does not carry out the move.
        EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, c.dropRow, 0, {}));
        EXPECT_EQ(model->rowCount(), 6);
        // Row 2 dropped into gap 3 ends at 2 again, so there is nothing to report.
        if (c.expectedTo == c.from) {
            // Reports arrive through the event loop, so an empty spy would prove nothing before
            // events are processed.
            QApplication::processEvents();
            EXPECT_TRUE(moved.isEmpty()) << c.from;
            continue;
        }
        ASSERT_TRUE(moved.wait(1000)) << c.from;
        EXPECT_EQ(moved.first()[0].toInt(), c.from);
        EXPECT_EQ(moved.first()[1].toInt(), c.expectedTo);
        // The list view's own move of the same row reports the same.
        const int destination = c.dropRow < 0 ? 6 : c.dropRow;
        // moveRows() also counts gaps before the removal, but takes the row count, 6, for the end
        // where a drop gives -1.
        EXPECT_FALSE(model->moveRows({}, c.from, 1, {}, destination));
        ASSERT_TRUE(moved.wait(1000)) << c.from;
        // The spy now holds the drop's report too, hence last() here and first() above.
        EXPECT_EQ(moved.last()[0].toInt(), c.from);
        EXPECT_EQ(moved.last()[1].toInt(), c.expectedTo);
        EXPECT_EQ(model->index(c.from).data(FormItemsModel::KeyRole).toString(), sampleKeys()[c.from]);
    }
}

TEST(BuilderFieldsTabTest, EntryControlsReachTheirRequests) {
    BuilderFieldsTab tab;
    checkItemModel(tab.formModel());
    tab.resize(1000, 600);
    tab.show();
    tab.setInputs(sampleInputs());
    QApplication::processEvents();
    QSignalSpy edit(&tab, &BuilderFieldsTab::editFieldRequested);
    // Counts the delete requests for form actions; deleteItem(4) below triggers one, since row 4
    // is the Pay action.
    QSignalSpy editButton(&tab, &BuilderFieldsTab::deleteFormActionRequested);
    QSignalSpy rename(&tab, &BuilderFieldsTab::renameRelationRequested);
    QSignalSpy configure(&tab, &BuilderFieldsTab::editRelationDisplayFieldsRequested);
    // Row 3 is the tab item, which shows that layout items share the edit request of ordinary
    // fields and arrive as a FieldRow.
    tab.editItem(3);
    ASSERT_EQ(edit.size(), 1);
    EXPECT_EQ(edit.first().first().value<FieldRow>().label, t("Main"));
    tab.deleteItem(4);
    EXPECT_EQ(editButton.size(), 1);
    FormItemsView* view = tab.formList();
    // The controls are found by rectangle and not as child widgets, so the click goes to the
    // viewport at the centre of the control. Row 5 is the relation.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->controlRect(5, FormItemsView::Control::rename).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->controlRect(5, FormItemsView::Control::configure).center());
    EXPECT_EQ(rename.size(), 1);
    EXPECT_EQ(configure.size(), 1);
}

TEST(BuilderFieldsTabTest, WithoutATableOnlyTheNoteShows) {
    BuilderFieldsTab tab;
    checkItemModel(tab.formModel());
    tab.show();
    // Empty inputs carry no entity, which is the state without a table.
    tab.setInputs({});
    EXPECT_TRUE(tab.findChild<QLabel*>(t("fieldsTabEmpty"))->isVisible());
    EXPECT_EQ(tab.findChild<QLabel*>(t("fieldsTabEmpty"))->text(), t("Create a table to add fields."));
}

// The Fields tab (palette or strip, form list, collections) and the
// Relations tab at the narrow width of the smallest window and a wide one,
// in English and Russian, light and dark: nothing is cut. With
// BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST(BuilderFieldsTabLookTest, TextsFit) {
    forEachScreenLook([](const ScreenLook& look) {
        for (const int width : {460, 1000}) {
            const std::string label = look.name() + "_" + std::to_string(width);
            BuilderFieldsTab fields;
            checkItemModel(fields.formModel());
            fields.setInputs(sampleInputs());
            fields.show();
            fields.resize(width, 560);
            QApplication::processEvents();
            expectNothingCut(&fields, "fields_" + label);
            saveRender(&fields, t("fields_tab_") + QString::fromStdString(label));

            BuilderRelationsTab relations;
            relations.resize(width, 400);
            relations.show();
            // The same widget goes from no tables to one, so the second round also covers the
            // change away from the empty state.
            for (const bool withTables : {false, true}) {
                relations.setEntities(withTables ? QList<EntityRow>{sampleInputs().entity.value()}
                                                 : QList<EntityRow>{});
                QApplication::processEvents();
                const std::string name = (withTables ? "relations_tab_" : "relations_tab_empty_") + label;
                expectNothingCut(&relations, name);
                saveRender(&relations, QString::fromStdString(name));
            }
        }
    });
}

// The builder page over an encrypted database: the palette, the drag and the
// Relations tab reach the database through the real dialogs.
class BuilderFieldsPageTest : public TempDirTest {
protected:
    // The order matters: the schema has to exist before tables are added, and the data, with the
    // last used table, has to be stored before the page is built and reads it.
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(t("fields.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        MetaRepo(*m_exec).ensureSchema();
        BuilderRepo repo(*m_exec);
        repo.createEntity(t("clients"), t("clients"), t("Clients"), false);
        repo.createEntity(t("orders"), t("orders"), t("Orders"), false);
        repo.createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 0, false, false);
        repo.createField(t("orders"), t("orders"), t("total"), t("Total"), t("real"), 1, false, false);
        // Makes the page open on orders, whose two fields the tests expect in the form list.
        MetaRepo(*m_exec).setAppMeta(t("builder_last_entity_key"), t("orders"));
        sessions.set(std::make_shared<DbSession>(path(t("fields.bq")), 1, m_db));
        BuilderPage::Options options;
        // The page gets a plain pointer, so `sessions` must outlive it.
        options.environment.sessions = &sessions;
        m_page = std::make_unique<BuilderPage>(options);
        m_page->resize(1100, 700);
        m_page->show();
        checkItemModel(tab()->formModel());
        // Several rounds, because handling one event may queue another; the tests expect the form
        // to be filled when they start.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Takes things down from user to resource: the page first, then the executor, which refers to
    // the database, and the database last.
    void TearDown() override {
        m_page.reset();
        m_exec.reset();
        m_db->dispose();
    }
    // Returns the first column of the result as text, read with the fixture's own executor, so it
    // shows what is stored and not what the page believes.
    QStringList column(const char* sql) {
        QStringList out;
        for (const SqlRow& row : m_exec->rawQuery(t(sql))) out << row.at(0).toText();
        return out;
    }
    BuilderFieldsTab* tab() { return m_page->findChild<BuilderFieldsTab*>(t("builderFieldsTab")); }
    // Running out of time records a failure but does not stop the test, so the checks after it
    // still run.
    void waitFor(const std::function<bool()>& done) { EXPECT_TRUE(QTest::qWaitFor(done, kWaitGuardMs)); }
    sqlite3* handle() const { return m_db->connection()->handle(); }

    DbSessionProvider sessions;
    std::unique_ptr<Sqlite3Executor> m_exec;
    std::unique_ptr<BuilderPage> m_page;

private:
    std::shared_ptr<SqliteDb> m_db;
};

TEST_F(BuilderFieldsPageTest, ThePaletteTabEntryStoresANewTabAfterTheFields) {
    // Set up before the click, so that something is ready to answer the dialog once it opens.
    whenModal(t("layoutItemDialog"), [](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>(t("layoutItemLabel"))->text(), t("New tab"));
        dialog->findChild<QPushButton*>(t("saveButton"))->click();
    });
    tab()->paletteEntries()[11]->click();
    waitFor([&] { return !column("SELECT label FROM meta_form_layout_item").isEmpty(); });
    // The two fields hold the positions 0 and 1, so the new tab is appended at 2.
    EXPECT_EQ(column("SELECT label || '@' || sort_order FROM meta_form_layout_item"), QStringList{t("New tab@2")});
    EXPECT_EQ(tab()->formModel()->rowCount(), 3);
}

TEST_F(BuilderFieldsPageTest, ADragWritesTheNewOrder) {
    FormItemsModel* model = tab()->formModel();
    ASSERT_EQ(model->rowCount(), 2);
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0)}));
    // Drops "code" below the last row; the return value is not needed, since the result is judged
    // by the database.
    model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, {});
    waitFor([&] { return column("SELECT name FROM meta_field ORDER BY sort_order").first() == t("total"); });
    // Both rows are renumbered from 0, not just the moved one.
    EXPECT_EQ(column("SELECT name || '@' || sort_order FROM meta_field ORDER BY sort_order"),
              (QStringList{t("total@0"), t("code@1")}));
    // The id comes from the database, so just the prefix is compared; the title then shows that
    // the list has followed the stored order.
    EXPECT_EQ(model->index(0).data(FormItemsModel::KeyRole).toString().left(3), t("ff_"));
    EXPECT_EQ(model->index(0).data(Qt::DisplayRole).toString(), t("Total (Number)"));
}

TEST_F(BuilderFieldsPageTest, TheRelationsTabCreatesACollection) {
    m_page->state().setTab(BuilderTab::relations);
    auto* relations = m_page->findChild<BuilderRelationsTab*>(t("builderRelationsTab"));
    whenModal(t("relationDialog"), [](QWidget* dialog) {
        // A: clients, B: orders, A → B.
        dialog->findChild<QPushButton*>(t("createButton"))->click();
    });
    relations->createButton()->click();
    waitFor([&] { return !column("SELECT name FROM meta_relation").isEmpty(); });
    // Follows from the dialog's defaults: the name is the title of B, "Orders", and the foreign
    // key is the key of A plus "_id".
    EXPECT_EQ(column("SELECT name || '|' || foreign_key_in_child FROM meta_relation"),
              QStringList{t("Orders|clients_id")});
    EXPECT_FALSE(m_page->state().error().has_value());
}

// What the page showed at the moment the probe ran, from inside a write.
struct BusyProbe : QObject {
    QWidget* page = nullptr;
    QString renderName;
    QWidget* bar = nullptr;
    QWidget* tabs = nullptr;
    // Counts paint events of the bar, since a visible widget may not have been drawn yet.
    int paints = 0;
    // The starting values are the ones the test rejects, tabsEnabled being true and the rest
    // false, so a probe that did not run cannot pass.
    bool called = false;
    bool shown = false;
    bool painted = false;
    bool tabsEnabled = true;
    bool waitCursor = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar && event->type() == QEvent::Paint) ++paints;
        // Returning false passes the event on, so the bar still paints itself.
        return false;
    }
    // SQLite takes a plain function pointer, so this is static and finds its probe through the
    // user data given at registration.
    static void run(sqlite3_context* context, int, sqlite3_value**) {
        auto* probe = static_cast<BusyProbe*>(sqlite3_user_data(context));
        probe->called = true;
        probe->shown = probe->bar->isVisible();
        // Read before the page is rendered below, so a paint caused by the rendering cannot count.
        probe->painted = probe->paints > 0;
        probe->tabsEnabled = probe->tabs->isEnabled();
        probe->waitCursor = QApplication::overrideCursor() != nullptr;
        saveRender(probe->page, probe->renderName);
        sqlite3_result_null(context);
    }
};

// Creating a relation builds the child's foreign-key index, seconds on a
// big table, while the UI thread is held: the busy state is shown and
// painted before the writes start (a trigger on the collection's insert
// looks from inside them) and is gone afterwards, also after a failure.
TEST_F(BuilderFieldsPageTest, ARelationShowsTheBusyStateWhileItIsWritten) {
    struct Case {
        const char* name;
        int direction;  // in the dialog's list
        const char* trigger;
        bool written;
    } cases[] = {
        {"created", 0, "CREATE TRIGGER probe BEFORE INSERT ON meta_relation BEGIN SELECT busy_probe(); END", true},
        {"refused", 1,
         "CREATE TRIGGER probe BEFORE INSERT ON meta_relation BEGIN SELECT busy_probe(); "
         "SELECT RAISE(ABORT, 'no collections'); END",
         false},
    };
    m_page->state().setTab(BuilderTab::relations);
    auto* relations = m_page->findChild<BuilderRelationsTab*>(t("builderRelationsTab"));
    auto* tabs = m_page->findChild<QStackedWidget*>(t("builderTabContent"));
    auto* bar = m_page->findChild<QProgressBar*>(t("builderBusy"));
    ASSERT_NE(bar, nullptr);
    for (const Case& c : cases) {
        // A new probe per case, so the counts start at zero. SQLite and the bar both hold its
        // address until the end of the loop body.
        BusyProbe probe;
        probe.page = m_page.get();
        probe.renderName = t("builder_page_busy_") + t(c.name);
        probe.bar = bar;
        probe.tabs = tabs;
        bar->installEventFilter(&probe);
        // Harmless to run from a trigger of the file: its schema is not trusted.
        ASSERT_EQ(sqlite3_create_function_v2(handle(), "busy_probe", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, &probe,
                                             &BusyProbe::run, nullptr, nullptr, nullptr),
                  SQLITE_OK);
        letFileTriggersRun(*m_exec->connection());
        m_exec->rawUpdate(t(c.trigger), {});
        // The first case leaves a relation behind, so the check compares with the count before the
        // case and not with a fixed number.
        const int before = column("SELECT count(*) FROM meta_relation").first().toInt();
        EXPECT_FALSE(bar->isVisible()) << c.name;
        whenModal(t("relationDialog"), [&c](QWidget* dialog) {
            dialog->findChild<QComboBox*>(t("relationDirection"))->setCurrentIndex(c.direction);
            dialog->findChild<QPushButton*>(t("createButton"))->click();
        });
        relations->createButton()->click();
        // Not being busy is also true before the work starts, so the probe must have been called
        // as well.
        waitFor([&] { return probe.called && !m_page->state().busy(); });
        ASSERT_TRUE(probe.called) << c.name;
        EXPECT_TRUE(probe.shown) << c.name;
        EXPECT_TRUE(probe.painted) << c.name;
        EXPECT_FALSE(probe.tabsEnabled) << c.name;
        EXPECT_TRUE(probe.waitCursor) << c.name;
        // Handles what is still queued before checking that the bar, the tabs and the cursor are
        // back to normal.
        QApplication::processEvents();
        EXPECT_FALSE(bar->isVisible()) << c.name;
        EXPECT_TRUE(tabs->isEnabled()) << c.name;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.name;
        // The refused case must report an error and add no row, yet leave the busy state just like
        // the successful one.
        EXPECT_EQ(m_page->state().error().has_value(), !c.written) << c.name;
        EXPECT_EQ(column("SELECT count(*) FROM meta_relation").first().toInt(), before + (c.written ? 1 : 0)) << c.name;
        // The next case creates a trigger of the same name, and this one would call a function
        // that is about to go.
        m_exec->rawUpdate(t("DROP TRIGGER probe"), {});
        // Registering the name with null callbacks removes the function, so SQLite keeps no
        // pointer to the probe, which dies at the end of this round.
        sqlite3_create_function_v2(handle(), "busy_probe", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
        bar->removeEventFilter(&probe);
    }
}

// The page at the app's smallest window with each of the three tabs, in
// English and Russian (switched while it is shown), light and dark: nothing
// is cut. With BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST_F(BuilderFieldsPageTest, TheSmallestWindowCutsNothing) {
    // Gives the Rules tab an entry to lay out, so it is not checked empty.
    BuilderRepo(*m_exec).insertRule(t("orders"), t("record"), std::nullopt, std::nullopt, t("{t}.\"total\" > 5"),
                                    t("Closed"), true, 1);
    // The rule was written past the page, which has to read the data again to show it.
    m_page->state().reload();
    // A window shrinks in steps: each step lets the page drop to a layout
    // that asks for less width.
    for (int step = 0; step < 5 && m_page->width() != 460; ++step) {
        // A resize stops at the minimum size of the current layout, so one call may not reach 460.
        // Processing events lets a narrower layout take over before the next try, up to five
        // times.
        m_page->resize(460, 620);
        QApplication::processEvents();
    }
    // Without this, the checks could pass at a larger width than the one they are meant for.
    ASSERT_EQ(m_page->width(), 460);
    forEachScreenLook([&](const ScreenLook& look) {
        for (const BuilderTab tab : {BuilderTab::table, BuilderTab::relations, BuilderTab::rules}) {
            m_page->state().setTab(tab);
            QApplication::processEvents();
            const std::string label = look.name() + "_" + std::to_string(int(tab));
            expectNothingCut(m_page.get(), label);
            saveRender(m_page.get(), t("builder_page_460_") + QString::fromStdString(label));
        }
    });
}
}  // namespace
