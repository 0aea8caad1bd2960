/*
 * Runs the builder page over a real encrypted database and compares its widgets and state with
 * what is stored. The fixture writes two tables and one field and keeps an executor on the same
 * database, so a test can alter rows before the page opens and read back what the page wrote. The
 * usual course is to prepare rows, call showPage and then settle, which lets the first load run;
 * until then the page shows its progress indicator. Another call to showPage replaces the page,
 * and widgets found in the earlier one are gone with it. Navigation is recorded in visited and not
 * carried out.
 */
#include "application/builder/builder_repo.h"
#include "application/db/db_session_provider.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_entity_list_model.h"
#include "presentation/features/builder/builder_entity_list_view.h"
#include "presentation/features/builder/builder_fields_tab.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/builder/builder_tab_button.h"
#include "presentation/features/builder/form_items_model.h"
#include "presentation/features/builder/form_items_view.h"
#include "support/in_child_process.h"
#include "support/item_model_check.h"
#include "support/temp_dir_fixture.h"
#include "when_modal.h"
#include "support/utf8_text.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The builder page over an encrypted database with the tables clients and
// orders, shown in a window of the test's width.
class BuilderPageTest : public TempDirTest {
protected:
    // Clients is created first and appears as row 0 of the list, Orders as row 1; the tests that
    // pick a table by row rely on this.
    void SetUp() override {
        TempDirTest::SetUp();
        m_db = SqliteDb::openEncrypted(emptyFile(t("page.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        MetaRepo(*m_exec).ensureSchema();
        // Several statements go in one text. They have no IF NOT EXISTS, so they would fail if
        // ensureSchema came to create tables of these names itself.
        m_exec->rawUpdate(
            t("CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT);"
              "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"
              "CREATE TABLE view_template (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name "
              "TEXT);"));
        BuilderRepo repo(*m_exec);
        repo.createEntity(t("clients"), t("clients"), t("Clients"), false);
        repo.createEntity(t("orders"), t("orders"), t("Orders"), false);
        // Orders gets one field and Clients none, so a field count of 1 or 0 tells which of them
        // is shown.
        repo.createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 0, false, false);
        sessions.set(std::make_shared<DbSession>(path(t("page.bq")), 1, m_db));
    }
    // Released from the user down to the used: the page works on the session, and the executor was
    // built on the database that is disposed of last.
    void TearDown() override {
        m_page.reset();
        m_exec.reset();
        m_db->dispose();
    }

    BuilderPage& showPage(int width = 1000) {
        BuilderPage::Options options;
        options.environment.sessions = &sessions;
        options.navigate = [this](const QString& to) { visited << to; };
        m_page = std::make_unique<BuilderPage>(options);
        m_page->resize(width, 700);
        m_page->show();
        // Done before the event loop runs, so the check receives the model while the first load is
        // still ahead.
        checkItemModel(find<BuilderEntityListView>("builderEntityList")->model());
        return *m_page;
    }
    // Lets the first frame pass and the first reload run.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    template <typename W>
    W* find(const char* name) {
        // An ASSERT cannot stand in a function that returns a value, so a missing widget is
        // reported by name and null is returned.
        W* w = m_page->findChild<W*>(t(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Reads the stored row directly, not through the page, so it shows what was really written. No
    // row gives an empty optional, which differs from a row with an empty text.
    std::optional<QString> lastEntity() {
        const SqlRows rows = m_exec->rawQuery(t("SELECT value FROM app_meta WHERE key = 'builder_last_entity_key'"));
        return rows.empty() ? std::nullopt : std::optional<QString>(rows.front().at(0).toText());
    }
    // Has to come before the page's first load, which is when the stored key decides the
    // selection.
    void setLast(const QString& key) { MetaRepo(*m_exec).setAppMeta(t("builder_last_entity_key"), key); }

    DbSessionProvider sessions;
    QStringList visited;
    std::unique_ptr<Sqlite3Executor> m_exec;

    std::unique_ptr<BuilderPage> m_page;

private:
    std::shared_ptr<SqliteDb> m_db;
};

// A stored key that still names a table is restored; "gone" names none, so the page falls back to
// the first table.
TEST_F(BuilderPageTest, ShowsProgressFirstThenTheLastTableOrTheFirst) {
    struct Case {
        const char* stored;
        const char* current;
    } cases[] = {{"orders", "Current table: Orders"}, {"gone", "Current table: Clients"}};
    for (const Case& c : cases) {
        setLast(t(c.stored));
        BuilderPage& page = showPage();
        // Looked at before any event is processed, while the first load has not yet run.
        EXPECT_TRUE(find<QWidget>("builderLoading")->isVisible()) << c.stored;
        settle();
        EXPECT_FALSE(find<QWidget>("builderLoading")->isVisible()) << c.stored;
        EXPECT_EQ(find<QLabel>("builderCurrentTable")->text(), t(c.current));
        const auto* list = find<BuilderEntityListView>("builderEntityList");
        ASSERT_EQ(list->model()->rowCount(), 2);
        // Row 1 is Orders and row 0 Clients, so 1 - selectedRow is the row that must not be
        // marked.
        const int selectedRow = t(c.current).endsWith(t("Orders")) ? 1 : 0;
        EXPECT_TRUE(list->model()->index(selectedRow, 0).data(BuilderEntityListModel::SelectedRole).toBool());
        EXPECT_FALSE(list->model()->index(1 - selectedRow, 0).data(BuilderEntityListModel::SelectedRole).toBool());
        // After the fallback this means that the stored "gone" has been replaced with the key of
        // the table now selected.
        EXPECT_EQ(lastEntity(), page.state().selectedEntityKey());
    }
}

TEST_F(BuilderPageTest, ClickingATableSelectsIt) {
    showPage();
    settle();
    auto* list = find<BuilderEntityListView>("builderEntityList");
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // Sent to the viewport, because an item view takes its mouse input there and visualRect is
    // given in its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center() - QPoint(40, 0));
    EXPECT_EQ(find<QLabel>("builderCurrentTable")->text(), t("Current table: Orders"));
    EXPECT_EQ(lastEntity(), t("orders"));
    // Clients, selected before the click, has no fields, so the single field proves that the
    // fields were loaded anew.
    EXPECT_EQ(m_page->state().fields().size(), 1);
}

// The table menu of the list and the field menu of the Fields tab, each
// with the page replaced while it is shown (the router leaves the builder
// under an open menu): the menu goes with the page, once, and what follows
// runs on.
TEST_F(BuilderPageTest, AMenuShownWhenThePageGoesGoesWithIt) {
    const struct Case {
        const char* name;
        std::function<void(BuilderPage&)> openMenu;
    } cases[] = {
        {"table menu",
         [](BuilderPage& page) {
             auto* list = page.findChild<BuilderEntityListView*>(QStringLiteral("builderEntityList"));
             ASSERT_TRUE(list);
             const QRect row = list->visualRect(list->model()->index(1, 0));
             // Carries the point twice: in the viewport's coordinates to find the row, and in
             // screen coordinates, where a menu is placed.
             QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
             QApplication::sendEvent(list->viewport(), &event);
         }},
        {"field menu",
         [](BuilderPage& page) {
             auto* list = page.findChild<FormItemsView*>(QStringLiteral("fieldsTabFormList"));
             ASSERT_TRUE(list && list->model()->rowCount() > 0);
             // The signal is emitted directly, so the test does not depend on where the row draws
             // its menu control.
             emit list->controlClicked(0, FormItemsView::Control::menu, list->mapToGlobal(QPoint(20, 20)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLast(t("orders"));
        BuilderPage& page = showPage();
        settle();
        bool shown = false;
        // The menu runs its own event loop inside openMenu, so code after that call would be too
        // late to drop the page. A timer still fires in that loop; it looks every 5 ms until a
        // menu is visible.
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            timer->deleteLater();
            // Stopped at once, as deleteLater takes effect later and another tick could otherwise
            // drop the next page as well.
            timer->stop();
            shown = true;
            // The page is destroyed while its own code that opened the menu is still on the call
            // stack. When the menu closes, that code continues, so it must not touch the page or
            // its members.
            m_page.reset();
        });
        timer->start();
        c.openMenu(page);
        // The reference page is dangling from here on; the checks use m_page and the application
        // instead.
        EXPECT_TRUE(shown) << "no menu was shown";
        EXPECT_EQ(m_page, nullptr);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // The next page of the same database works as before.
        showPage();
        settle();
        EXPECT_EQ(find<QLabel>("builderCurrentTable")->text(), t("Current table: Orders"));
    }
}

// 720 and 719 lie on the two sides of the limit, 1280 and 460 well away from it. The side panel
// and top bar must show exactly when the narrow card does not.
TEST_F(BuilderPageTest, WideFrom720Pixels) {
    struct Case {
        int width;
        bool narrow;
    } cases[] = {{720, false}, {719, true}, {1280, false}, {460, true}};
    for (const Case& c : cases) {
        BuilderPage& page = showPage(c.width);
        settle();
        EXPECT_EQ(page.isNarrow(), c.narrow) << c.width;
        EXPECT_EQ(find<QWidget>("builderLeftPanel")->isVisible(), !c.narrow) << c.width;
        EXPECT_EQ(find<QWidget>("builderTopBar")->isVisible(), !c.narrow) << c.width;
        EXPECT_EQ(find<QWidget>("builderNarrowCard")->isVisible(), c.narrow) << c.width;
    }
    // The narrow drop-down selects as the list does.
    showPage(600);
    settle();
    auto* combo = find<QComboBox>("builderTableCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_TRUE(combo->isEnabled());
    combo->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it itself.
    emit combo->activated(1);
    EXPECT_EQ(lastEntity(), t("orders"));
}

TEST_F(BuilderPageTest, WithoutTablesNothingIsSelectedOrStored) {
    m_exec->rawUpdate(t("DELETE FROM meta_field; DELETE FROM meta_entity;"));
    showPage(600);
    settle();
    EXPECT_FALSE(find<QComboBox>("builderTableCombo")->isEnabled());
    // The key must be absent altogether, not stored as an empty text.
    EXPECT_FALSE(lastEntity().has_value());
    // Shown again at the default 1000 pixels, so that a hidden heading is due to the missing
    // tables and not to the narrow layout.
    showPage();
    settle();
    EXPECT_FALSE(find<QLabel>("builderCurrentTable")->isVisible());
    EXPECT_TRUE(find<QPushButton>("builderNewTable")->isEnabled());
}

TEST_F(BuilderPageTest, ClosingTheDatabaseDisablesWhatNeedsIt) {
    showPage();
    settle();
    EXPECT_TRUE(find<BuilderTabButton>("builderTab0")->isEnabled());
    // No settle follows, so the page has to react within this call. The database itself stays
    // open; what ends is the session.
    sessions.set(nullptr);
    EXPECT_EQ(find<BuilderEntityListView>("builderEntityList")->model()->rowCount(), 0);
    for (const char* tab : {"builderTab0", "builderTab1", "builderTab2", "builderNarrowTab0"})
        EXPECT_FALSE(find<BuilderTabButton>(tab)->isEnabled()) << tab;
    EXPECT_FALSE(find<QPushButton>("builderNewTable")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("builderSectionCalendars")->isEnabled());
    // Creating a database needs no open one, so this button stays usable.
    EXPECT_TRUE(find<QPushButton>("builderNewDatabase")->isEnabled());
    EXPECT_FALSE(find<QLabel>("builderErrorBanner")->isVisible());
}

TEST_F(BuilderPageTest, AFailingReadShowsTheBanner) {
    // SQLite stores a text that is no number even in an integer column, so the update succeeds and
    // the failure comes when the page reads the field.
    m_exec->rawUpdate(t("UPDATE meta_field SET sort_order = 'x'"));
    // Orders owns the one field, so it must be the selected table for the bad value to be read.
    setLast(t("orders"));
    showPage();
    settle();
    auto* banner = find<QLabel>("builderErrorBanner");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->text().contains(t("sort_order"))) << qPrintable(banner->text());
    // A failed load has to end the progress display too, or it would stay beside the banner.
    EXPECT_FALSE(find<QWidget>("builderLoading")->isVisible());
}

// A stored text of any length gives a banner of a few lines: past its bound
// the read is refused by name, within it a quoted value is cut short.
TEST_F(BuilderPageTest, ALongStoredTextGivesAShortBanner) {
    struct Case {
        const char* what;
        const char* sql;
        qsizetype length;
        // For the lengths past the bound the banner must give table and column. The 64-character
        // word is within it and fails as a number instead, where the column's name is enough.
        const char* named;
    } cases[] = {
        {"an order of 30,000 characters", "UPDATE meta_field SET sort_order = ?", 30'000, "meta_field.sort_order"},
        {"a label of 2 MB", "UPDATE meta_field SET label = ?", 2'000'000, "meta_field.label"},
        {"a title of 4 MB", "UPDATE meta_entity SET title = ? WHERE entity_key = 'orders'", 4'000'000,
         "meta_entity.title"},
        {"a word at the bound of an order", "UPDATE meta_field SET sort_order = ?", 64, "sort_order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back what the round before has spoilt; otherwise its long text would fail first and
        // the banner would name the wrong column.
        m_exec->rawUpdate(t("UPDATE meta_field SET sort_order = 0, label = 'L'"));
        m_exec->rawUpdate(t("UPDATE meta_entity SET title = entity_key"));
        // The text is bound as a parameter, so the statement itself stays short even at 4,000,000
        // characters.
        m_exec->rawUpdate(QString::fromLatin1(c.sql), {QString(c.length, QLatin1Char('x'))});
        setLast(t("orders"));
        BuilderPage& page = showPage();
        settle();
        auto* banner = find<QLabel>("builderErrorBanner");
        EXPECT_TRUE(banner->isVisible());
        // Cut to 300 characters so that a banner that fails to shorten its text does not flood the
        // test output.
        EXPECT_TRUE(banner->text().contains(QLatin1String(c.named))) << qPrintable(banner->text().left(300));
        EXPECT_LE(banner->text().size(), 300);
        // Asks how tall the wrapped banner gets at the page's width: few characters alone would
        // not show that it fits in a few lines.
        EXPECT_LE(banner->heightForWidth(1000), 200);
        EXPECT_LE(page.minimumSizeHint().width(), 1000);
        // A long word that cannot wrap would raise the minimum width and make the window grow past
        // the 1000 pixels it was given.
        EXPECT_EQ(page.width(), 1000);
    }
}

TEST_F(BuilderPageTest, TabsAndSectionsSwitch) {
    BuilderPage& page = showPage();
    settle();
    QTest::mouseClick(find<BuilderTabButton>("builderTab2"), Qt::LeftButton);
    EXPECT_EQ(page.state().tab(), builder::BuilderTab::rules);
    EXPECT_TRUE(find<BuilderTabButton>("builderTab2")->isSelected());
    EXPECT_FALSE(find<BuilderTabButton>("builderTab0")->isSelected());
    // The wide and the narrow row of tabs follow the same state, so the hidden row must have
    // changed as well.
    EXPECT_TRUE(find<BuilderTabButton>("builderNarrowTab2")->isSelected());
    QTest::mouseClick(find<QPushButton>("builderSectionCalendars"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("builderSectionResources"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("builderSectionTables"), Qt::LeftButton);
    // Three clicks leave two entries: Tables is the section already shown, so its button navigates
    // nowhere.
    EXPECT_EQ(visited, (QStringList{t("/builder/calendars"), t("/builder/resource-rules")}));
}

// The theme changes while the page is shown: the tab buttons take the new
// theme's colours, never keep those of the theme they were drawn in.
TEST_F(BuilderPageTest, TabButtonsFollowAThemeChange) {
    showPage();
    settle();
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x10, 0x10, 0x14));
    dark.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xEA));
    dark.setColor(QPalette::Highlight, QColor(0x9F, 0xC4, 0xFF));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x66, 0x66, 0x6C));
    // Dark comes first and the saved palette last, so the loop checks the way back too and leaves
    // the application as it found it.
    for (const QPalette& palette : {dark, saved}) {
        QApplication::setPalette(palette);
        // Widgets learn of a new application palette through events, so these must be handled
        // before the style sheets are read.
        QCoreApplication::processEvents();
        for (const char* name : {"builderTab0", "builderTab1", "builderTab2"}) {
            auto* tab = find<BuilderTabButton>(name);
            // The selected tab is drawn in the highlight colour, the others in the text colour.
            // With alpha in front, the dark highlight is looked for as #ff9fc4ff.
            const QColor expected = palette.color(tab->isSelected() ? QPalette::Highlight : QPalette::WindowText);
            EXPECT_TRUE(tab->styleSheet().contains(expected.name(QColor::HexArgb)))
                << name << " " << qPrintable(tab->styleSheet());
            // The disabled colour must be in the style sheet even while the tab is enabled, since
            // it is needed as soon as the database closes.
            EXPECT_TRUE(tab->styleSheet().contains(
                palette.color(QPalette::Disabled, QPalette::WindowText).name(QColor::HexArgb)))
                << name;
        }
    }
}

// The page opens in a window of the app's narrowest width, and in one just
// wide enough for the side panel, without asking for more room while it
// loads or once loaded (a top-level window grows to what its page asks).
TEST_F(BuilderPageTest, OpensWithoutWideningItsWindow) {
    // 460 gives the narrow layout; 760 is a little over the limit of 720 and so has to fit the
    // side panel as well.
    for (const int width : {460, 760}) {
        BuilderPage& page = showPage(width);
        // Asked before settle and again after it, because the progress display and the loaded
        // content may need different widths.
        EXPECT_LE(page.minimumSizeHint().width(), width) << "loading, " << width;
        EXPECT_EQ(page.width(), width) << "loading";
        settle();
        EXPECT_LE(page.minimumSizeHint().width(), width) << "loaded, " << width;
        EXPECT_EQ(page.width(), width) << "loaded";
    }
}

// A tab shows the table selected while another tab was shown: Rules shows
// the rules of the table picked on Fields, Fields the fields of the table
// picked on Rules.
TEST_F(BuilderPageTest, ATabShowsTheTableSelectedWhileAnotherWasShown) {
    // Clients now has a rule and no field, Orders a field and no rule, so on either tab the
    // entries alone tell which table is shown.
    BuilderRepo(*m_exec).insertRule(t("clients"), t("delete"), std::nullopt, std::nullopt, t("1"), std::nullopt, true,
                                    1);
    setLast(t("orders"));
    showPage();
    settle();
    auto* list = find<BuilderEntityListView>("builderEntityList");
    auto* fieldsTab = find<BuilderFieldsTab>("builderFieldsTab");
    const auto select = [&](int row) {
        const QRect entry = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center() - QPoint(40, 0));
    };
    const auto ruleTitles = [&] {
        QStringList titles;
        // findChildren also returns labels that are hidden, so those that would not be seen on the
        // page are left out.
        for (QLabel* label : m_page->findChildren<QLabel*>(t("rulesEntryTitle")))
            if (label->isVisibleTo(m_page.get())) titles << label->text();
        return titles;
    };
    const auto rulesHeading = [&] { return find<QLabel>("rulesHeading")->text(); };
    ASSERT_EQ(fieldsTab->formModel()->rowCount(), 1);

    // On Fields, Clients is picked; Rules then shows its rule.
    select(0);
    // The count drops from 1 to 0 because Clients has no fields.
    EXPECT_EQ(fieldsTab->formModel()->rowCount(), 0);
    QTest::mouseClick(find<BuilderTabButton>("builderTab2"), Qt::LeftButton);
    EXPECT_EQ(rulesHeading(), t("Access rules: Clients"));
    EXPECT_EQ(ruleTitles(), QStringList{t("Block record delete")});

    // On Rules, Orders is picked; Fields then shows its field.
    select(1);
    EXPECT_EQ(rulesHeading(), t("Access rules: Orders"));
    // The rule of Clients must be gone, although Rules stayed in front while the table changed.
    EXPECT_TRUE(ruleTitles().isEmpty());
    QTest::mouseClick(find<BuilderTabButton>("builderTab0"), Qt::LeftButton);
    ASSERT_EQ(fieldsTab->formModel()->rowCount(), 1);
    EXPECT_TRUE(fieldsTab->formModel()->index(0).data().toString().startsWith(t("Code")))
        << qPrintable(fieldsTab->formModel()->index(0).data().toString());
}

// Stored steps nested too deep (a deep label followed by more members) make
// their entry on Rules say that they cannot be read, beside the readable
// ones; in a child process, so that a stack overflow fails this test alone.
TEST_F(BuilderPageTest, RulesNamesStoredStepsThatCannotBeRead) {
    // An empty string means success, and any other text is the reason for the failure. The extra
    // parentheses keep the commas inside the lambda from splitting the macro's argument.
    EXPECT_HOLDS_IN_CHILD_PROCESS(([&]() -> std::string {
        BuilderRepo repo(*m_exec);
        const std::string deep = deepJsonArrays(100000);
        // The deep value is followed by more members, so a reader has to get past it to reach the
        // rest of the step; it cannot simply stop there.
        repo.upsertActionRule(t("orders"), t("rule_create_1"), t("create"),
                              QString::fromStdString(R"([{"_label":)" + deep +
                                                     R"(,"_insert_entity":"letters","_insert_fields":{}}])"),
                              std::nullopt, 1);
        repo.upsertActionRule(t("orders"), t("rule_create_2"), t("create"),
                              t(R"([{"_label":"Welcome","_insert_entity":"letters","_insert_fields":{}}])"),
                              std::nullopt, 2);
        setLast(t("orders"));
        showPage();
        settle();
        QTest::mouseClick(find<BuilderTabButton>("builderTab2"), Qt::LeftButton);
        QStringList entries;
        // Titles are gathered before subtitles, so the list holds both titles first and then both
        // subtitles, not one entry after the other.
        for (const char* name : {"rulesEntryTitle", "rulesEntrySubtitle"})
            for (QLabel* label : m_page->findChildren<QLabel*>(t(name)))
                if (label->isVisibleTo(m_page.get())) entries << label->text();
        // The first entry goes by its rule key, since its label is part of the steps that cannot
        // be read; the second uses its label, Welcome.
        const QStringList expected{t("rule_create_1 — Create"), t("Welcome — Create"),
                                   t("The stored steps cannot be read"), t("Create record")};
        if (entries != expected) return "the entries read " + entries.join(t(" | ")).toStdString();
        return {};
    }));
}

TEST_F(BuilderPageTest, NewTableThroughTheDialog) {
    BuilderPage& page = showPage();
    settle();
    // Registered before the click, because the dialog has to be filled in while it is open.
    whenModal(t("newEntityDialog"), [](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(t("newEntityTitle")), t("Order Items"));
        auto* key = dialog->findChild<QLineEdit*>(t("newEntityKey"));
        // Selecting the content first makes the typed text replace whatever the key field already
        // holds.
        key->selectAll();
        QTest::keyClicks(key, t("Order Items"));
        dialog->findChild<QPushButton*>(t("createButton"))->click();
    });
    QTest::mouseClick(find<QPushButton>("builderNewTable"), Qt::LeftButton);
    // The table is created while the event loop runs, so the test waits for the selection to move
    // to it. The typed key "Order Items" has become order_items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().selectedEntityKey() == t("order_items"); }, kWaitGuardMs))
        << page.state().selectedEntityKey().value_or(QString()).toStdString();
    EXPECT_EQ(find<QLabel>("builderCurrentTable")->text(), t("Current table: Order Items"));
    // Read from the database and not from the page: the key was rewritten, but the table name
    // keeps its capitals and its space.
    EXPECT_EQ(m_exec->rawQuery(t("SELECT table_name FROM meta_entity WHERE entity_key = 'order_items'"))
                  .front()
                  .at(0)
                  .toText(),
              t("Order Items"));
}

}  // namespace
