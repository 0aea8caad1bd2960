/*
 * Checks the top bar widget against a fixture that holds its location, builder flag, open session
 * and theme colour, and records navigation, settings, exports and bulk updates. A test sets those
 * fields, builds a bar with makeBar, acts on its buttons or actions, and then reads the bar's
 * accessors and the recorded lists. Session, theme, repair action and busy changes reach a living
 * bar through their own notifications, while a changed location needs a new bar or refresh().
 * TopBarFactsTest repeats the setup on a builder screen, where the bar gathers facts from the
 * database's app_meta table.
 */
#include "presentation/widgets/busy_ring.h"
#include "presentation/utils/readable_foreground.h"
#include "shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Gives these tests a suite name of their own over the shared shell fixture; TopBarFactsTest
// builds on it further down.
class TopBarTest : public ShellTest {};

// Pins the breakpoint from both sides: 719 pixels is compact and 720 is not, with 420 and 1280
// well inside the two ranges.
TEST_F(TopBarTest, CompactBelow720Pixels) {
    struct Case {
        int width;
        bool compact;
        int height;
        // Upper bound for the title button in pixels, not an exact width.
        int titleWidth;
    };
    for (const Case& c :
         {Case{719, true, 48, 180}, Case{720, false, 56, 260}, Case{420, true, 48, 180}, Case{1280, false, 56, 260}}) {
        SCOPED_TRACE(c.width);
        // The name must be wider than the larger limit of 260 pixels, else it would fit uncut and
        // the ellipsis check would fail in the wide cases.
        openDb(QStringLiteral("A database name long enough to need more than two hundred and sixty pixels of room"));
        TopBar* bar = makeBar(c.width);
        EXPECT_EQ(bar->isCompact(), c.compact);
        EXPECT_EQ(bar->height(), c.height);
        EXPECT_EQ(bar->guideButton()->isVisible(), !c.compact);
        EXPECT_LE(bar->titleButton()->width(), c.titleWidth);
        // U+2026 is the one-character ellipsis, so the name has to be cut at its end and not in
        // the middle.
        EXPECT_TRUE(bar->titleButton()->text().endsWith(QChar(0x2026))) << bar->titleButton()->text().toStdString();
        // These three buttons stay visible in both modes, unlike the guide button.
        for (QToolButton* button : {bar->settingsButton(), bar->templatesButton(), bar->changeDbButton()})
            EXPECT_TRUE(button->isVisible());
        // Deleted inside the loop so that the next openDb does not also update the bar of the
        // previous case.
        delete bar;
    }
}

// One bar crosses the breakpoint in both directions, so the mode has to be worked out again on a
// resize and not just at construction.
TEST_F(TopBarTest, CompactModeFollowsResizes) {
    TopBar* bar = makeBar(1000);
    EXPECT_FALSE(bar->isCompact());
    // The current height is passed on unchanged, so the 48 checked below must come from the bar
    // itself.
    bar->resize(719, bar->height());
    EXPECT_TRUE(bar->isCompact());
    EXPECT_EQ(bar->height(), 48);
    EXPECT_FALSE(bar->guideButton()->isVisible());
    bar->resize(720, bar->height());
    EXPECT_FALSE(bar->isCompact());
    EXPECT_TRUE(bar->guideButton()->isVisible());
}

// The title has three sources, tried in order. For /data/dbs/shop.bq a name gives "My shop", no
// name gives "shop.bq" with the folders dropped and the extension kept, and no session gives the
// app name.
TEST_F(TopBarTest, TitleIsTheDisplayNameElseTheFileNameElseTheAppName) {
    TopBar* bar = makeBar();
    EXPECT_EQ(bar->title(), QStringLiteral("Brelloquin"));

    struct Case {
        QString path;
        std::optional<QString> name;
        QString title;
    };
    for (const Case& c :
         {Case{QStringLiteral("/data/dbs/shop.bq"), QStringLiteral("My shop"), QStringLiteral("My shop")},
          Case{QStringLiteral("/data/dbs/shop.bq"), std::nullopt, QStringLiteral("shop.bq")},
          Case{QStringLiteral("plain.bq"), std::nullopt, QStringLiteral("plain.bq")}}) {
        // The bar built above lives through the loop, so the title has to follow the replaced
        // session without a refresh.
        m_sessions.set(std::make_shared<DbSession>(c.path, 1, dbHandle(), c.name));
        EXPECT_EQ(bar->title(), c.title);
        EXPECT_EQ(bar->titleButton()->text(), c.title);
    }
    m_sessions.set(nullptr);
    EXPECT_EQ(bar->title(), QStringLiteral("Brelloquin"));
}

// By the WCAG formula grey 0x9D has a luminance of about 0.3372, and 0.3872 squared is about
// 0.1499, just under 0.15, so the text is white. Grey 0x9E has about 0.3419, and 0.3919 squared is
// about 0.1536, so the text is black. The last part checks that the bar's palette follows the same
// choice.
TEST_F(TopBarTest, TextIsWhiteOnDarkColoursAndBlackOnLightOnesByTheWcagRule) {
    const QColor white(Qt::white);
    // Alpha 222 of 255 is about 87 percent. QColor's comparison includes alpha, so an opaque black
    // would not match.
    const QColor black87(0, 0, 0, 222);
    struct Case {
        QRgb background;
        QColor foreground;
    };
    // 0x9D9D9D and 0x9E9E9E lie on either side of (L + 0.05)^2 = 0.15.
    for (const Case& c :
         {Case{0xFF000000, white}, Case{0xFFFFFFFF, black87}, Case{0xFF9D9D9D, white}, Case{0xFF9E9E9E, black87},
          Case{0xFF15851B, white}, Case{0xFFFFEB3B, black87}, Case{0xFF1565C0, white}}) {
        SCOPED_TRACE(QColor(c.background).name().toStdString());
        EXPECT_EQ(readableForeground(QColor(c.background)), c.foreground);
    }

    TopBar* bar = makeBar();
    EXPECT_EQ(bar->palette().color(QPalette::Window), m_topbarBackground);
    // White is right here just because the fixture starts with a dark bar colour; a light default
    // would break this check.
    EXPECT_EQ(bar->palette().color(QPalette::WindowText), white);
    // The new colour has to be in place before changed() is sent, as the signal is what makes the
    // bar read it again.
    m_topbarBackground = QColor(0xF5, 0xF5, 0xF5);
    emit m_theme.changed();
    EXPECT_EQ(bar->palette().color(QPalette::Window), m_topbarBackground);
    EXPECT_EQ(bar->palette().color(QPalette::WindowText), black87);
}

// The menu needs both an open session and the path /entities itself. A query string after the path
// does no harm, but a longer path such as /entities/item rules the menu out.
TEST_F(TopBarTest, DatabaseMenuOnlyWithAnOpenDatabaseOnExactlyEntities) {
    struct Case {
        const char* location;
        bool open;
        bool enabled;
    };
    for (const Case& c :
         {Case{"/entities", true, true}, Case{"/entities?open_entity=item&open_id=2", true, true},
          Case{"/entities", false, false}, Case{"/entities/item", true, false}, Case{"/templates", true, false},
          Case{"/builder", true, false}, Case{"/builder/calendars", true, false}}) {
        SCOPED_TRACE(c.location);
        m_location = QString::fromLatin1(c.location);
        if (c.open) {
            openDb();
        } else {
            // The session notifier belongs to the fixture and still holds the database of the
            // previous case, so the closed case has to clear it.
            m_sessions.set(nullptr);
        }
        TopBar* bar = makeBar();
        EXPECT_EQ(bar->isMenuEnabled(), c.enabled);
        // With the menu off, the button must have no menu object at all; an empty or disabled menu
        // would fail here.
        EXPECT_EQ(bar->titleButton()->menu() != nullptr, c.enabled);
        // On builder screens the tooltip holds the database facts instead, so the /builder cases
        // skip this check.
        if (!bar->isBuilderScreen()) {
            EXPECT_EQ(bar->titleButton()->toolTip(), c.enabled ? QStringLiteral("Database actions") : QString());
        }
        delete bar;
    }
}

// The bar is built before a database is open, so the menu has to come and go with the session.
// This relies on the fixture starting at /entities, the one path that allows the menu.
TEST_F(TopBarTest, MenuFollowsTheOpenDatabase) {
    TopBar* bar = makeBar();
    EXPECT_FALSE(bar->isMenuEnabled());
    // Called without an argument, openDb names the database "Shop"; openDb(std::nullopt) opens it
    // without a name.
    openDb();
    EXPECT_TRUE(bar->isMenuEnabled());
    EXPECT_EQ(bar->title(), QStringLiteral("Shop"));
    m_sessions.set(nullptr);
    EXPECT_FALSE(bar->isMenuEnabled());
    EXPECT_EQ(bar->titleButton()->menu(), nullptr);
}

TEST_F(TopBarTest, MenuEntriesInOrderWithTheirTexts) {
    openDb();
    TopBar* bar = makeBar();
    const QList<QAction*> actions = bar->menu()->actions();
    // An ASSERT, because actions[1] would be out of range on a shorter list.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Bulk update data"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Export data to CSV"));

    // Without the export the menu holds the bulk update alone.
    TopBar::Options options = barOptions();
    // A null callback removes the entry, and exportAction() then returns null, so code using that
    // accessor has to allow for it.
    options.exportData = nullptr;
    TopBar* plain = makeBar(options);
    ASSERT_EQ(plain->menu()->actions().size(), 1);
    EXPECT_EQ(plain->exportAction(), nullptr);
}

// The controller is looked up when the action runs, not when the bar is built: the same bar first
// reports it missing and, once it is published, opens the dialog.
TEST_F(TopBarTest, BulkUpdateOpensTheDialogForThePublishedControllerElseSaysNotReady) {
    openDb();
    TopBar* bar = makeBar();
    m_publish = false;
    bar->bulkUpdateAction()->trigger();
    EXPECT_TRUE(m_bulkUpdates.isEmpty());
    ASSERT_EQ(snacks().size(), 1);
    EXPECT_EQ(snacks()[0].text, QStringLiteral("The tables screen is not ready yet. Try again in a second."));
    EXPECT_TRUE(snacks()[0].floating);

    m_publish = true;
    bar->bulkUpdateAction()->trigger();
    ASSERT_EQ(m_bulkUpdates.size(), 1);
    EXPECT_EQ(m_bulkUpdates[0].first, bar);
    // Compares addresses, so a copy of the controller would fail.
    EXPECT_EQ(m_bulkUpdates[0].second, &controller());
    // Still the single message from the first trigger; opening the dialog adds none.
    EXPECT_EQ(snacks().size(), 1);
}

// A null bulkUpdate callback does not remove the entry, as a null exportData does, but makes the
// bar open its own dialog.
TEST_F(TopBarTest, BulkUpdateWithoutAnInjectedDialogOpensTheRealOne) {
    init();
    openDb();
    TopBar::Options options = barOptions();
    options.bulkUpdate = nullptr;
    TopBar* bar = makeBar(options);
    // Rows load asynchronously, so the event loop has to turn until they are in before the action
    // is triggered.
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
    bar->bulkUpdateAction()->trigger();
    ASSERT_TRUE(spinUntil([&] { return bar->findChild<QDialog*>() != nullptr; }));
    QDialog* dialog = bar->findChild<QDialog*>();
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    // Keeps the event loop running for a moment, so that work left over from the rejected dialog
    // can finish while the bar and the controller still exist.
    spinFor(50);
}

// The source is put together from two places when the action runs: the path and display name come
// from the session, the registry and active entity from the published controller.
TEST_F(TopBarTest, ExportHandsOnTheDatabaseAndTheBrowsersRegistryAndActiveEntity) {
    init();
    openDb();
    TopBar* bar = makeBar();
    bar->exportAction()->trigger();
    ASSERT_EQ(m_exports.size(), 1);
    EXPECT_EQ(m_exports[0].first, bar);
    const DataExportSource& source = m_exports[0].second;
    EXPECT_EQ(source.dbPath, dbPath());
    EXPECT_EQ(source.displayName, QStringLiteral("Shop"));
    EXPECT_EQ(source.registry.keys(), (QStringList{QStringLiteral("city"), QStringLiteral("item")}));
    EXPECT_EQ(source.activeEntityKey, QStringLiteral("item"));
}

TEST_F(TopBarTest, ExportHandsOnAnActiveKeyMissingFromTheRegistryAsItIs) {
    openDb(std::nullopt);
    TopBar* bar = makeBar();
    // Gives the controller an active key that its registry does not hold. The bar must pass it on
    // as it is and not drop or replace it.
    controller(QStringLiteral("gone"));
    bar->exportAction()->trigger();
    ASSERT_EQ(m_exports.size(), 1);
    // The export itself reports the missing table.
    EXPECT_EQ(m_exports[0].second.activeEntityKey, QStringLiteral("gone"));
    EXPECT_FALSE(m_exports[0].second.registry.contains(QStringLiteral("gone")));
    // An unnamed session hands on an empty name, although the bar's title would show the file name
    // in that case.
    EXPECT_EQ(m_exports[0].second.displayName, QString());
}

// Tries the two conditions one at a time: first a database without a controller, then a controller
// without a database.
TEST_F(TopBarTest, ExportDoesNothingWithoutAControllerOrADatabase) {
    openDb();
    TopBar* bar = makeBar();
    m_publish = false;
    bar->exportAction()->trigger();
    EXPECT_TRUE(m_exports.isEmpty());
    m_publish = true;
    m_sessions.set(nullptr);
    // Closing the database takes the menu off the button, but the action object lives on and can
    // still be triggered, so the action needs its own check for a session.
    bar->exportAction()->trigger();
    EXPECT_TRUE(m_exports.isEmpty());
    // Unlike the bulk update, the export gives no message when it cannot run.
    EXPECT_TRUE(snacks().isEmpty());
}

// Outside the builder screens the flag has to be off by the time the settings open; on builder
// screens it stays as it was. builderWhenOpened holds the flag at the moment of opening, which
// proves the order; m_builder read afterwards could not.
TEST_F(TopBarTest, SettingsTurnsBuilderModeOffOutsideBuilderScreensFirst) {
    struct Case {
        const char* location;
        bool builderBefore;
        bool builderWhenOpened;
    };
    for (const Case& c :
         {Case{"/entities", true, false}, Case{"/templates", true, false}, Case{"/entities", false, false},
          Case{"/builder", true, true}, Case{"/builder/resource-rules", true, true}}) {
        SCOPED_TRACE(c.location);
        m_location = QString::fromLatin1(c.location);
        m_builder = c.builderBefore;
        // The fixture's list keeps its entries between cases, so without this the size would be 2
        // on the second pass.
        m_settingsOpened.clear();
        TopBar* bar = makeBar();
        QTest::mouseClick(bar->settingsButton(), Qt::LeftButton);
        ASSERT_EQ(m_settingsOpened.size(), 1);
        EXPECT_EQ(m_settingsOpened[0].parent, bar);
        EXPECT_FALSE(m_settingsOpened[0].isDbRoute);
        EXPECT_EQ(m_settingsOpened[0].path, QString::fromLatin1(c.location));
        EXPECT_EQ(m_settingsOpened[0].builderWhenOpened, c.builderWhenOpened);
        EXPECT_EQ(m_builder, c.builderWhenOpened);
        delete bar;
    }
}

// The first bar shows the button hidden on a plain screen. The second is built after m_location
// changes, since assigning that field notifies nobody.
TEST_F(TopBarTest, ExitBuilderTurnsBuilderOffAndGoesToTheTables) {
    m_location = QStringLiteral("/entities");
    TopBar* plain = makeBar();
    EXPECT_FALSE(plain->exitBuilderButton()->isVisible());
    delete plain;

    m_location = QStringLiteral("/builder/calendars");
    m_builder = true;
    TopBar* bar = makeBar();
    ASSERT_TRUE(bar->exitBuilderButton()->isVisible());
    EXPECT_EQ(bar->exitBuilderButton()->toolTip(), QStringLiteral("Exit Builder"));
    QTest::mouseClick(bar->exitBuilderButton(), Qt::LeftButton);
    EXPECT_FALSE(m_builder);
    EXPECT_EQ(m_navigations, QStringList{QStringLiteral("/entities")});
}

// The button needs both a builder screen and a registered check. Registering the check and
// changing the busy flag update the bar without a refresh.
TEST_F(TopBarTest, CheckLinksRunsTheRegisteredCheckAndShowsItsBusyRing) {
    int runs = 0;
    m_location = QStringLiteral("/builder");
    TopBar* bar = makeBar();
    EXPECT_FALSE(bar->checkLinksButton()->isVisible());

    // A QCoro task starts running when it is called, and this one ends without suspending, so runs
    // is already 1 when the mouse click returns.
    m_repairAction.set([&runs]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    ASSERT_TRUE(bar->checkLinksButton()->isVisible());
    EXPECT_TRUE(bar->checkLinksButton()->isEnabled());
    EXPECT_FALSE(bar->checkLinksBusyRing()->isVisible());
    EXPECT_FALSE(bar->checkLinksButton()->icon().isNull());
    QTest::mouseClick(bar->checkLinksButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    // The flag is set by hand because the check above finishes at once and leaves no busy phase to
    // look at.
    m_repairBusy.set(true);
    EXPECT_FALSE(bar->checkLinksButton()->isEnabled());
    EXPECT_TRUE(bar->checkLinksBusyRing()->isVisible());
    EXPECT_TRUE(bar->checkLinksButton()->icon().isNull());
    // A disabled button ignores the click, so the count stays at 1 and a second check cannot start
    // during the first.
    QTest::mouseClick(bar->checkLinksButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    m_repairBusy.set(false);
    EXPECT_TRUE(bar->checkLinksButton()->isEnabled());
    EXPECT_FALSE(bar->checkLinksBusyRing()->isVisible());

    // Not outside the builder screens, even while the check is registered.
    m_location = QStringLiteral("/entities");
    // The location is a plain field, so the bar has to be told to read it again.
    bar->refresh();
    EXPECT_FALSE(bar->checkLinksButton()->isVisible());
}

TEST_F(TopBarTest, GuideTemplatesAndChangeDatabase) {
    TopBar::Options options = barOptions();
    // The guide's address ends in the code returned here, so "ru" must lead to the Russian page.
    options.languageCode = [] { return QStringLiteral("ru"); };
    TopBar* bar = makeBar(options);
    QTest::mouseClick(bar->guideButton(), Qt::LeftButton);
    EXPECT_EQ(m_links.opened, QList<QUrl>{QUrl(QStringLiteral("https://help.example/ru"))});
    // Both clicks add to one list of navigations, so their order has to match the expected list.
    QTest::mouseClick(bar->templatesButton(), Qt::LeftButton);
    QTest::mouseClick(bar->changeDbButton(), Qt::LeftButton);
    EXPECT_EQ(m_navigations, (QStringList{QStringLiteral("/templates"), QStringLiteral("/db?mode=pick")}));
    EXPECT_EQ(bar->guideButton()->toolTip(), QStringLiteral("Guide"));
    EXPECT_EQ(bar->templatesButton()->toolTip(), QStringLiteral("Templates"));
    EXPECT_EQ(bar->changeDbButton()->toolTip(), QStringLiteral("Change database"));
    EXPECT_EQ(bar->settingsButton()->toolTip(), QStringLiteral("Settings"));
}

// Moves the setup to a builder screen, because the bar gives no facts elsewhere.
class TopBarFactsTest : public TopBarTest {
protected:
    void SetUp() override {
        // The base setup runs first, so that the location set after it has the last word.
        TopBarTest::SetUp();
        m_location = QStringLiteral("/builder");
    }
    // Second line of the facts, built from dbPath() because the path is not a fixed text.
    QString fileLine() const { return QStringLiteral("File: ") + dbPath(); }
};

// The stored value ' 17 ' must come out as 17, so blanks around a value are trimmed.
TEST_F(TopBarFactsTest, OnlyMetaVersionGivesThreeLines) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO app_meta VALUES ('meta_version', ' 17 ')"));
    openDb();
    TopBar* bar = makeBar();
    EXPECT_EQ(bar->dbInfo().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("Database: Shop"), fileLine(), QStringLiteral("Metadata version: 17")}));
    EXPECT_EQ(bar->titleButton()->toolTip(), bar->dbInfo() + QStringLiteral("\n\nRight-click to copy"));
}

// The rows are inserted in another order than the expected lines, so the bar has to follow its own
// order of keys. Of the nine rows four give no line: the unknown key, the blank db_version, the
// NULL schema_version and the empty key. Five lines remain after the database and file lines.
TEST_F(TopBarFactsTest, KeysInTheirOrderAndBlankOrUnknownOnesLeftOut) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE app_meta (key TEXT, value TEXT)"));
    for (const char* row :
         {"('template_fingerprint', 'tf')", "('db_kind', 'template')", "('unknown_key', 'x')", "('db_version', '   ')",
          "('schema_version', NULL)", "('template_uid', 'T-1')", "('', 'empty key')",
          "('template_published_at', '2024-03-05T11:07:00')", "('meta_version', '4')"})
        exec().rawUpdate(QStringLiteral("INSERT INTO app_meta VALUES ") + QLatin1String(row));
    // Without a display name the first line falls back to the file name.
    openDb(std::nullopt);
    TopBar* bar = makeBar();
    EXPECT_EQ(bar->dbInfo().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("Database: test.bq"), fileLine(), QStringLiteral("Database kind: template"),
                           QStringLiteral("Metadata version: 4"), QStringLiteral("Template UID: T-1"),
                           QStringLiteral("Template published from this database: 2024-03-05T11:07:00"),
                           QStringLiteral("Template fingerprint: tf")}));
}

// The table does not exist here, and reading the facts must cope with that instead of failing or
// coming back empty.
TEST_F(TopBarFactsTest, WithoutAppMetaOnlyTheDatabaseAndFileLines) {
    openDb();
    TopBar* bar = makeBar();
    EXPECT_EQ(bar->dbInfo().split(QLatin1Char('\n')), (QStringList{QStringLiteral("Database: Shop"), fileLine()}));
}

TEST_F(TopBarFactsTest, RightClickCopiesTheFactsAndSaysCopied) {
    openDb();
    TopBar* bar = makeBar();
    // The clipboard is shared beyond this test, so text left from earlier is cleared before the
    // copy is checked.
    QApplication::clipboard()->clear();
    QTest::mouseClick(bar->titleButton(), Qt::RightButton);
    EXPECT_EQ(QApplication::clipboard()->text(), bar->dbInfo());
    ASSERT_EQ(snacks().size(), 1);
    EXPECT_EQ(snacks()[0].text, QStringLiteral("Copied"));
}

// Two separate reasons for having no facts: first a builder screen without a database, then a
// database on a screen outside the builder.
TEST_F(TopBarFactsTest, NoFactsOutsideBuilderScreensOrWithoutADatabase) {
    TopBar* bar = makeBar();
    EXPECT_TRUE(bar->dbInfo().isEmpty());
    m_location = QStringLiteral("/entities");
    openDb();
    EXPECT_TRUE(bar->dbInfo().isEmpty());
    // The marker proves that the click left the clipboard alone; with an empty clipboard, copying
    // empty facts would look the same.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::mouseClick(bar->titleButton(), Qt::RightButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(snacks().isEmpty());
}

}  // namespace
