/*
 * Drives the template catalogue through a running app against a fake cloud server: listing,
 * installing, deleting, searching and updating a structure. A test fills the server's model first,
 * opens the page with showCatalog, clicks real widgets and waits on the controller's loading,
 * installing or updatingUid state before it checks the page, the stored database list and the
 * requests the server recorded. Held answers and faults make busy states and failures visible.
 * Opening a database or changing the session is followed by a new catalog() lookup, because an
 * earlier page pointer is not relied on. One group calls openInstalledDb directly, without any
 * page, to check how sessions are swapped.
 */
#include "application/db/last_db_store.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/templates/template_catalog_dialogs.h"
#include "presentation/features/templates/template_tag_chip.h"
#include "presentation/features/templates/template_update_dialog.h"
#include "presentation/widgets/busy_ring.h"
#include "template_catalog_fixture.h"
#include "support/wait_guard.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>

namespace {

using TemplateCatalogPageTest = TemplateCatalogAppTest;

// Keeps the order of the cards, so comparing the result with a list checks the sorting as well as
// the content.
QStringList catalogCardNames(const TemplateCatalogPage* page) {
    QStringList names;
    for (const TemplateCard* card : page->cards()) names << card->item().name;
    return names;
}

TEST_F(TemplateCatalogPageTest, ReachableWithoutDatabaseAndListsTheTemplates) {
    addTemplate(QStringLiteral("shop"), QStringLiteral("Shop"));
    addTemplate(QStringLiteral("crm"), QStringLiteral("CRM"));
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page);
    EXPECT_EQ(location(), QStringLiteral("/templates"));
    // Shop was added before CRM, so this order shows that the list is sorted and doesn't follow
    // insertion.
    EXPECT_EQ(catalogCardNames(page), (QStringList{QStringLiteral("CRM"), QStringLiteral("Shop")}));
    EXPECT_FALSE(page->errorLabel()->isVisible());
    for (TemplateCard* card : page->cards()) {
        EXPECT_TRUE(card->createButton()->isVisible());
        // Neither a database to update nor an account to delete with.
        EXPECT_FALSE(card->updateButton()->isVisible());
        EXPECT_FALSE(card->deleteButton()->isVisible());
    }
}

// Follows one install from the card to the entities page: name dialog, new file, new session,
// stored entry. The single version is what makes the picker drop out.
TEST_F(TemplateCatalogPageTest, OneVersionInstallsWithoutThePickerAndOpensEntities) {
    addTemplate(QStringLiteral("shop"), QStringLiteral("Shop"));
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page && page->cards().size() == 1);
    // Holding the old session keeps its database object reachable after the app has moved on, so
    // the test can still ask whether it was disposed.
    const std::shared_ptr<const DbSession> previous = openDatabase(QStringLiteral("old.bq"), QStringLiteral("Old"));
    const std::weak_ptr<SqliteDb> previousDb = previous->db();
    TemplateCatalogPage* shown = catalog();
    ASSERT_TRUE(shown);

    click(shown->cards().front()->createButton());
    auto* name = waitForDialog<TemplateDbNameDialog>();
    ASSERT_TRUE(name) << "the one version goes straight to the name";
    EXPECT_EQ(name->nameField()->text(), QStringLiteral("Shop"));
    // The install counts as running while the name dialog is still open, and refresh is locked for
    // that time.
    EXPECT_TRUE(shown->controller().installing());
    EXPECT_FALSE(shown->refreshButton()->isEnabled());
    // The blanks around the name are there to be trimmed: the session below must be called "My
    // shop".
    name->nameField()->setText(QStringLiteral("  My shop "));
    click(name->createButton());

    ASSERT_TRUE(QTest::qWaitFor([&] { return location() == QLatin1String("/entities"); }, kWaitGuardMs));
    const auto session = m_state->dbSession().value();
    ASSERT_TRUE(session);
    EXPECT_NE(session, previous);
    EXPECT_EQ(session->name(), QStringLiteral("My shop"));
    EXPECT_TRUE(session->path().startsWith(QDir(documents()).filePath(QStringLiteral("databases"))));
    // The expected version is read from the new file itself, so the check holds for whatever the
    // template stores. With no schema_version row the session must report 1; with a row it must
    // report that row's number.
    const SqlRows stored = session->db()->connection()->query(
        QStringLiteral("SELECT value FROM app_meta WHERE key = 'schema_version'"));
    EXPECT_EQ(session->schemaVersion(), stored.empty() ? 1 : stored.front().at(0).toText().toInt());
    EXPECT_TRUE(previous->db()->isDisposed());
    // Reading rows through the new session's own connection shows that the session is usable and
    // that the template's data arrived, beyond a path and a name being set.
    const SqlRows people = session->db()->connection()->query(QStringLiteral("SELECT name FROM people ORDER BY id"));
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[1].at(0).toText(), QStringLiteral("Bob"));
    // One entry means that the install added its own file. The database opened earlier by
    // openDatabase set a session but left no entry here.
    const QList<DbEntry> listed = LastDbStore(prefs).loadDbList();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].path(), session->path());
    EXPECT_EQ(server.requestsTo(QStringLiteral("templates/shop/version/1.0")).size(), 1);
}

TEST_F(TemplateCatalogPageTest, QuietEndsCreateNothing) {
    // The explicit empty list replaces the default, which gives a template one version.
    addTemplate(QStringLiteral("empty"), QStringLiteral("Empty"), {});
    addTemplate(QStringLiteral("two"), QStringLiteral("Two"),
                {version(QStringLiteral("2.0"), QStringLiteral("Adds orders")), version(QStringLiteral("1.0"))});
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page && page->cards().size() == 2);

    // No version: the flow ends without any dialog or message.
    click(page->cardOf(QStringLiteral("empty"))->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().installing(); }, kWaitGuardMs));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(page->errorLabel()->isVisible());
    // With no version to choose, the flow must stop before it asks the server for any version's
    // content.
    for (const FakeCloudRequest& r : server.requests())
        EXPECT_FALSE(r.path.startsWith(QLatin1String("templates/empty/version/"))) << r.path.toStdString();

    // Two versions: the picker lists them in the received order.
    click(page->cardOf(QStringLiteral("two"))->createButton());
    auto* picker = waitForDialog<TemplateVersionPickerDialog>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Template version: Two"));
    ASSERT_EQ(picker->versionList()->count(), 2);
    // An item holds the version and its changelog on two lines, and a version without a changelog
    // gets a fixed text instead.
    EXPECT_EQ(picker->versionList()->item(0)->text(), QStringLiteral("2.0\nAdds orders"));
    EXPECT_EQ(picker->versionList()->item(1)->text(), QStringLiteral("1.0\nNo changelog"));
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates, so the click has to go there. A single click on row 1 is enough to choose
    // version 1.0.
    QListWidget* list = picker->versionList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());

    auto* name = waitForDialog<TemplateDbNameDialog>();
    ASSERT_TRUE(name);
    // The version's content is fetched before the name is asked for. Giving up at the name dialog
    // therefore comes after a download, but before anything is written to disk.
    EXPECT_EQ(server.requestsTo(QStringLiteral("templates/two/version/1.0")).size(), 1);
    // Enter in the field does not confirm.
    name->nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(name->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(name->isVisible());
    // A blank name creates nothing and shows nothing.
    click(name->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().installing(); }, kWaitGuardMs));
    // The blank name has to leave no trace in any of the places an install touches: the database
    // files, the stored list, the error line, the location and the session.
    EXPECT_TRUE(databaseFiles().isEmpty());
    EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
    EXPECT_FALSE(page->errorLabel()->isVisible());
    EXPECT_EQ(location(), QStringLiteral("/templates"));
    EXPECT_EQ(m_state->dbSession().value(), nullptr);
}

TEST_F(TemplateCatalogPageTest, ChipsAndStatusColoursFollowStatusAndVisibility) {
    struct Row {
        const char* uid;
        const char* status;
        const char* visibility;
        QStringList chips;             // after the version and visibility chips
        // Empty means that the card must show no status chip at all, and the colour check is then
        // skipped too.
        std::optional<QString> label;  // the status chip, when shown
        enum { none, defaultColour, secondary, orange, blueGrey, brown } colour;
    };
    // Row a alone hides the status: exactly "published" and "global". Row b differs just by its
    // capital letter and gets a chip, so that test uses the raw text. The label is chosen more
    // loosely: " Draft " still counts as a draft, reading "Draft" when private, while a global
    // draft reads "Pending moderation". An unknown status such as "rejected" falls back to
    // "Published" in the default colour.
    const Row rows[] = {
        {"a", "published", "global", {}, std::nullopt, Row::none},
        {"b", "Published", "global", {}, QStringLiteral("Published"), Row::defaultColour},
        {"c", "published", "private", {}, QStringLiteral("Published"), Row::secondary},
        {"d", "draft", "global", {}, QStringLiteral("Pending moderation"), Row::orange},
        {"e", " Draft ", "private", {}, QStringLiteral("Draft"), Row::blueGrey},
        {"f", "archived", "global", {}, QStringLiteral("Archived"), Row::brown},
        {"g", "rejected", "global", {}, QStringLiteral("Published"), Row::defaultColour},
    };
    signIn();
    for (const Row& row : rows) {
        FakeCloudModel::Template& t = addTemplate(QLatin1String(row.uid), QStringLiteral("T ") + row.uid);
        t.status = QLatin1String(row.status);
        t.visibility = QLatin1String(row.visibility);
    }
    // Minimum app version, category and changelog on one of them.
    server.model().templates[QStringLiteral("a")].category = QStringLiteral(" Sales ");
    server.model().templates[QStringLiteral("a")].versions.first().minAppVersion = QStringLiteral("2.1");
    server.model().templates[QStringLiteral("a")].versions.first().changelog = QStringLiteral("First release");

    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page);
    // Drafts, archived and rejected templates are listed as well; the status changes a card's
    // chips, not whether it appears.
    ASSERT_EQ(page->cards().size(), int(std::size(rows)));
    const QPalette& palette = page->palette();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid);
        TemplateCard* card = page->cardOf(QLatin1String(row.uid));
        ASSERT_TRUE(card);
        QStringList texts;
        for (TemplateTagChip* chip : card->chips()) texts << chip->text();
        // Builds the chips in the order the card must show them: version, category, visibility,
        // status, minimum version. Row a gives "Version 1.0", "Sales", "global", "min 2.1"; row d
        // gives "Version 1.0", "global", "Pending moderation".
        QStringList expected{QStringLiteral("Version 1.0")};
        if (QLatin1String(row.uid) == QLatin1String("a")) expected << QStringLiteral("Sales");
        expected << (QLatin1String(row.visibility) == QLatin1String("private") ? QStringLiteral("private")
                                                                               : QStringLiteral("global"));
        if (row.label) expected << *row.label;
        if (QLatin1String(row.uid) == QLatin1String("a")) expected << QStringLiteral("min 2.1");
        EXPECT_EQ(texts, expected);
        if (!row.label) continue;
        // texts was filled from chips() in the same order, so the label's index in one is the
        // chip's index in the other.
        TemplateTagChip* status = card->chips()[texts.indexOf(*row.label)];
        switch (row.colour) {
        case Row::defaultColour:
            // No colour of its own makes the chip fill itself from its palette, so it follows the
            // light or dark theme.
            EXPECT_EQ(status->colour(), std::nullopt);
            EXPECT_EQ(status->fill(), status->palette().color(QPalette::AlternateBase));
            break;
        case Row::secondary:
            ASSERT_TRUE(status->colour());
            // This colour depends on the palette, so there is no fixed value to compare with. The
            // check first rules out the default fill, then compares with what templateStatusColor
            // gives for the card's palette.
            EXPECT_NE(*status->colour(), palette.color(QPalette::AlternateBase));
            EXPECT_EQ(status->colour(), TemplateCard::templateStatusColor(QStringLiteral("published"),
                                                                          QStringLiteral("private"), card->palette()));
            break;
        case Row::orange: EXPECT_EQ(status->colour(), QColor(0xFF, 0xE0, 0xB2)); break;
        case Row::blueGrey: EXPECT_EQ(status->colour(), QColor(0xCF, 0xD8, 0xDC)); break;
        case Row::brown: EXPECT_EQ(status->colour(), QColor(0xD7, 0xCC, 0xC8)); break;
        case Row::none: break;
        }
    }
    EXPECT_EQ(page->cardOf(QStringLiteral("a"))->changelogLabel()->text(), QStringLiteral("First release"));
    EXPECT_TRUE(page->cardOf(QStringLiteral("a"))->changelogLabel()->isVisible());
    EXPECT_FALSE(page->cardOf(QStringLiteral("b"))->changelogLabel()->isVisible());
}

TEST_F(TemplateCatalogPageTest, AFailingLoadKeepsTheCardsAndHidesDelete) {
    signIn();
    addTemplate(QStringLiteral("shop"), QStringLiteral("Shop"));
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page && page->cards().size() == 1);
    EXPECT_TRUE(page->cards().front()->deleteButton()->isVisible());

    // Set after the first load has succeeded, so there are cards for the failure to keep.
    server.setFault(QStringLiteral("templates/list"), FakeCloudFault::answer(502, "<html>Bad gateway</html>"));
    click(page->refreshButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().loading(); }, kWaitGuardMs));
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_TRUE(page->errorLabel()->text().contains(QStringLiteral("HTTP 502"))) << page->errorLabel()->text().toStdString();
    ASSERT_EQ(catalogCardNames(page), QStringList{QStringLiteral("Shop")});
    // The user is still signed in, so it is the failed load that takes the button away. Refresh
    // stays enabled below, which leaves a way to try again.
    EXPECT_FALSE(page->cards().front()->deleteButton()->isVisible());
    EXPECT_TRUE(page->refreshButton()->isEnabled());
}

TEST_F(TemplateCatalogPageTest, DeleteRemovesTheCardAtOnce) {
    signIn();
    addTemplate(QStringLiteral("shop"), QStringLiteral("Shop"));
    addTemplate(QStringLiteral("crm"), QStringLiteral("CRM"));
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page && page->cards().size() == 2);
    // Taken as a baseline: an unchanged count at the end shows that the card was removed locally,
    // without loading the list again.
    const int listRequests = server.requestsTo(QStringLiteral("templates/list")).size();

    // Cancel keeps everything.
    click(page->cardOf(QStringLiteral("shop"))->deleteButton());
    auto* confirm = waitForDialog<TemplateDeleteDialog>();
    ASSERT_TRUE(confirm);
    QStringList texts;
    for (QLabel* label : confirm->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Template \"Shop\" will be fully deleted from the server. This action cannot be undone.")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Delete template?"));
    QTest::keyClick(confirm, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("templates/shop/delete")).isEmpty());
    EXPECT_EQ(page->cards().size(), 2);

    // Holding the answer keeps the delete running for as long as the test needs to look at the
    // busy state; releaseHeld below lets it finish.
    server.setFault(QStringLiteral("templates/shop/delete"), FakeCloudFault::held());
    click(page->cardOf(QStringLiteral("shop"))->deleteButton());
    confirm = waitForDialog<TemplateDeleteDialog>();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->findChild<QPushButton*>(QStringLiteral("templateDeleteConfirmButton")));
    click(confirm->findChild<QPushButton*>(QStringLiteral("templateDeleteConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, kWaitGuardMs));
    // While it runs: this card's actions are off and marked busy, the
    // other card's stay on.
    TemplateCard* shop = page->cardOf(QStringLiteral("shop"));
    EXPECT_FALSE(shop->deleteButton()->isEnabled());
    EXPECT_FALSE(shop->createButton()->isEnabled());
    EXPECT_TRUE(shop->deleteBusy()->isVisible());
    EXPECT_TRUE(page->cardOf(QStringLiteral("crm"))->deleteButton()->isEnabled());
    server.releaseHeld();

    ASSERT_TRUE(QTest::qWaitFor([&] { return page->cards().size() == 1; }, kWaitGuardMs));
    EXPECT_EQ(catalogCardNames(page), QStringList{QStringLiteral("CRM")});
    EXPECT_EQ(server.model().templates.count(QStringLiteral("shop")), 0u);
    // The same count as before the delete, so the page dropped the card by itself once the server
    // had confirmed.
    EXPECT_EQ(server.requestsTo(QStringLiteral("templates/list")).size(), listRequests);
    EXPECT_TRUE(shownSnackBars().contains(QStringLiteral("Template deleted from the server.")));
    EXPECT_FALSE(page->errorLabel()->isVisible());
}

TEST_F(TemplateCatalogPageTest, OnlyTheLatestLoadSetsTheList) {
    addTemplate(QStringLiteral("alpha"), QStringLiteral("Alpha"), {version(QStringLiteral("1.0"))},
                QStringLiteral("Sales"));
    addTemplate(QStringLiteral("beta"), QStringLiteral("Beta"), {version(QStringLiteral("1.0"))},
                QStringLiteral("Stock"));
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page && page->cards().size() == 2);
    // The two categories follow one leading entry, so index 1 is "Sales" and index 2, used further
    // down, is "Stock".
    EXPECT_EQ(page->categoryBox()->count(), 3);
    EXPECT_EQ(page->categoryBox()->itemText(1), QStringLiteral("Sales"));

    // Holds the search for "alpha" so that it is overtaken: the load started after it is answered
    // while this one still waits.
    server.setFault(QStringLiteral("templates/list"), FakeCloudFault::held());
    QTest::keyClicks(page->searchField(), QStringLiteral("alpha"));
    EXPECT_TRUE(page->clearSearchAction()->isVisible());
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }, kWaitGuardMs));
    // The list shown stays while the load runs.
    EXPECT_TRUE(page->controller().loading());
    EXPECT_EQ(page->controller().items().size(), 2);

    // A newer load (the search emptied) ends first.
    page->clearSearchAction()->trigger();
    EXPECT_TRUE(page->searchField()->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().loading(); }, kWaitGuardMs));
    EXPECT_EQ(catalogCardNames(page), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // The older answer arrives last and is dropped.
    ASSERT_EQ(server.releaseHeld(), 1);
    // A dropped answer gives no signal to wait for, so the test allows a fixed time in which a
    // wrong update could show.
    QTest::qWait(300);
    EXPECT_EQ(catalogCardNames(page), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_FALSE(page->controller().loading());
    // Three requests are recorded by now: the first load, the search for "alpha" and the emptied
    // search. The overtaken one is therefore the last but one.
    const QList<FakeCloudRequest> lists = server.requestsTo(QStringLiteral("templates/list"));
    EXPECT_EQ(lists[lists.size() - 2].query.queryItemValue(QStringLiteral("q")), QStringLiteral("alpha"));

    // A category choice filters, and stays selectable when nothing matches.
    page->categoryBox()->setCurrentIndex(2);
    emit page->categoryBox()->activated(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().loading(); }, kWaitGuardMs));
    EXPECT_EQ(catalogCardNames(page), QStringList{QStringLiteral("Beta")});
    EXPECT_EQ(server.requestsTo(QStringLiteral("templates/list")).last().query.queryItemValue(QStringLiteral("category")),
              QStringLiteral("Stock"));
    QTest::keyClicks(page->searchField(), QStringLiteral("nothing"));
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().loading(); }, kWaitGuardMs));
    EXPECT_TRUE(page->cards().isEmpty());
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    // The search combines with the category and finds nothing, yet the choice stays visible, so
    // the user can see which filter is on and change it.
    EXPECT_EQ(page->categoryBox()->currentText(), QStringLiteral("Stock"));
}

// The update dialog stands in through the page's seam: it records what it
// got and answers a chosen target.
TEST_F(TemplateCatalogPageTest, StructureUpdateNeedsAnOpenDatabaseAndRepublishesOnlyIt) {
    addTemplate(QStringLiteral("shop"), QStringLiteral("Shop"));
    // Real files: the catalogue at /db drops entries whose file is gone.
    const QString otherPath = emptyFile(QStringLiteral("other.bq"));
    emptyFile(QStringLiteral("open.bq"));
    // This entry has the path of the database opened below. The dialog must still be offered two
    // targets, not three, so the stored entry gives way to the one for the open session.
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Open"), path(QStringLiteral("open.bq")),
                                          QStringLiteral("t")));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Other"), otherPath, QStringLiteral("t")));
    TemplateCatalogPage* page = showCatalog();
    ASSERT_TRUE(page && page->cards().size() == 1);
    EXPECT_FALSE(page->cards().front()->updateButton()->isVisible());

    // The blank name makes the open database appear among the targets as "Current DB".
    const std::shared_ptr<const DbSession> open = openDatabase(QStringLiteral("open.bq"), QStringLiteral("  "));
    page = catalog();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->cards().front()->updateButton()->isVisible());

    const struct {
        const char* name;
        std::optional<QString> answer;  // the target path the dialog answers
        bool republished;
    } cases[] = {
        {"the open database", open->path(), true},
        {"another database", otherPath, false},
        {"dismissed", std::nullopt, false},
    };
    // All cases run on one app in sequence, so each round compares with the session it starts
    // from, which the first case has already replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page = catalog();
        ASSERT_TRUE(page);
        std::optional<TemplateUpdateRequest> asked;
        page->setUpdateDialog([&](QWidget*, TemplateUpdateRequest request) -> QCoro::Task<std::optional<DbEntry>> {
            asked = request;
            if (!c.answer) co_return std::nullopt;
            // Answers with an entry taken from the offered targets, so a path that was not offered
            // would end as a dismissal.
            for (const DbEntry& target : request.targets)
                if (target.path() == *c.answer) co_return target;
            co_return std::nullopt;
        });
        const std::shared_ptr<const DbSession> before = m_state->dbSession().value();
        click(page->cards().front()->updateButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.has_value(); }, kWaitGuardMs));
        page = catalog();
        ASSERT_TRUE(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().updatingUid(); }, kWaitGuardMs));

        EXPECT_EQ(asked->payload.versionItem.version, QStringLiteral("1.0"));
        EXPECT_EQ(asked->session, before);
        ASSERT_EQ(asked->targets.size(), 2);
        EXPECT_EQ(asked->targets[0].id(), QStringLiteral("current"));
        EXPECT_EQ(asked->targets[0].name(), QStringLiteral("Current DB"));
        EXPECT_EQ(asked->targets[0].path(), open->path());
        EXPECT_EQ(asked->targets[0].createdAt(), QString());
        EXPECT_EQ(asked->targets[1].path(), otherPath);

        const std::shared_ptr<const DbSession> after = m_state->dbSession().value();
        ASSERT_TRUE(after);
        // Updating the open database publishes a new session object over the same SqliteDb: the
        // first case goes from session S0 to S1, and both share one connection that stays open.
        // The other two cases start and end with S1. A changed session object with an unchanged
        // database is the whole difference.
        EXPECT_EQ(after != before, c.republished);
        EXPECT_EQ(after->db(), open->db());
        EXPECT_FALSE(open->db()->isDisposed());
        EXPECT_EQ(location(), QStringLiteral("/templates"));
        EXPECT_FALSE(page->errorLabel()->isVisible());
    }
}

// Needs a temporary directory and nothing else: the tests call the controller's static function
// with a session provider of their own.
class TemplateOpenInstalledDbTest : public TempDirTest {};

// The installed file is opened before the open session is closed: a file
// that cannot be opened leaves the previous session published and usable.
TEST_F(TemplateOpenInstalledDbTest, TheNewConnectionOpensBeforeThePreviousSessionCloses) {
    // Builds a database file with an app_meta table and returns its path. A null schemaVersion
    // leaves the table without the row, which is a different case from a row with unusable text.
    // The connection is disposed before the path is returned, so the function under test opens a
    // closed file.
    const auto database = [this](const QString& name, const QString& schemaVersion) {
        auto db = SqliteDb::openEncrypted(emptyFile(name));
        db->connection()->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"));
        if (!schemaVersion.isNull())
            db->connection()->execute(QStringLiteral("INSERT INTO app_meta VALUES ('schema_version', ?)"),
                                      {schemaVersion});
        db->dispose();
        return path(name);
    };
    // The file exists, so this case gets past the check for a missing file and fails while
    // opening. Its bytes lack the header of an SQLite database.
    const auto garbage = [this] {
        QFile file(path(QStringLiteral("garbage.bq")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        return file.fileName();
    };
    const struct {
        const char* name;
        // A function, so that each file is made in its own round and not while the table is built.
        std::function<QString()> file;
        QString failure;  // contained in the failure's text; empty: success
        // Stored text "7" gives 7, while a missing row and the text "v2" both give 1. The failing
        // cases don't read this value.
        int schemaVersion;
    } cases[] = {
        {"a missing file", [this] { return path(QStringLiteral("missing.bq")); }, QStringLiteral("DB file does not exist: "), 0},
        {"not a database", garbage, QStringLiteral("garbage.bq"), 0},
        {"a database", [&] { return database(QStringLiteral("seven.bq"), QStringLiteral("7")); }, {}, 7},
        {"no schema version", [&] { return database(QStringLiteral("none.bq"), QString()); }, {}, 1},
        {"a schema version that is no number", [&] { return database(QStringLiteral("text.bq"), QStringLiteral("v2")); }, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbSessionProvider sessions;
        // The file is made once and opened again in each round, so every round has to end with
        // previousDb disposed: on success by the swap, on failure by the test.
        if (!QFile::exists(path(QStringLiteral("previous.bq")))) emptyFile(QStringLiteral("previous.bq"));
        auto previousDb = SqliteDb::openEncrypted(path(QStringLiteral("previous.bq")));
        // Version 3 is expected in none of the cases, so a session that kept the old value could
        // not pass.
        auto previous = std::make_shared<const DbSession>(previousDb->path(), 3, previousDb, QStringLiteral("Prev"));
        sessions.set(previous);
        const QString file = c.file();
        // The failure comes back as a value instead of being thrown, so one loop can check both
        // outcomes.
        const std::exception_ptr error =
            runToEnd(TemplateCatalogController::openInstalledDb(&sessions, file, QStringLiteral("New"))).error;
        if (c.failure.isEmpty()) {
            ASSERT_FALSE(error) << errorText(error).toStdString();
            ASSERT_NE(sessions.value(), previous);
            EXPECT_EQ(sessions.value()->path(), file);
            EXPECT_EQ(sessions.value()->schemaVersion(), c.schemaVersion);
            EXPECT_EQ(sessions.value()->name(), QStringLiteral("New"));
            EXPECT_TRUE(previousDb->isDisposed());
            // The provider goes out of scope with the round, so the test closes the new connection
            // itself.
            sessions.value()->db()->dispose();
        } else {
            EXPECT_TRUE(errorText(error).contains(c.failure)) << errorText(error).toStdString();
            EXPECT_EQ(sessions.value(), previous);
            EXPECT_FALSE(previousDb->isDisposed());
            // A real query proves more than the flag above: the previous connection still works
            // after the failed install.
            EXPECT_NO_THROW(previousDb->connection()->query(QStringLiteral("SELECT 1")));
            previousDb->dispose();
        }
    }
}

}  // namespace

// The app as main builds it hands "Update structure" to the structure update
// dialog, offering the open database first and then the stored ones.
TEST_F(TemplateCatalogPageTest, UpdateStructureInTheAppOpensTheUpdateDialog) {
    addTemplate(QStringLiteral("shop"), QStringLiteral("Shop"));
    const QString otherPath = emptyFile(QStringLiteral("other.bq"));
    // The database opened below is not stored, so the two targets counted later are the open one
    // and this entry.
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Other"), otherPath, QStringLiteral("t")));
    ASSERT_TRUE(showCatalog());
    const std::shared_ptr<const DbSession> open = openDatabase(QStringLiteral("open.bq"), QStringLiteral("Open"));
    TemplateCatalogPage* page = catalog();
    ASSERT_TRUE(page && page->cards().size() == 1);
    ASSERT_TRUE(page->cards().front()->updateButton()->isVisible());

    click(page->cards().front()->updateButton());
    TemplateUpdateDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<TemplateUpdateDialog*>(widget); found && found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        },
        kWaitGuardMs));
    ASSERT_EQ(dialog->targetBox()->count(), 2);
    EXPECT_EQ(dialog->selectedDb().path(), open->path());
    // Becomes null when the dialog is destroyed, which tells a deleted dialog from one that is
    // merely hidden. The plain pointer must not be used after the reject.
    const QPointer<TemplateUpdateDialog> shown(dialog);
    dialog->reject();
    // The dialog goes, and the preview load it started ends with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, kWaitGuardMs));
    QTest::qWait(50);
    page = catalog();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().updatingUid(); }, kWaitGuardMs));
    // The same session object, not just an equal one: a dismissed dialog must not republish
    // anything.
    EXPECT_EQ(m_state->dbSession().value(), open);
    EXPECT_FALSE(page->errorLabel()->isVisible());
}
