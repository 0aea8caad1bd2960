/*
 * Runs a real DbGatePage over files in a temporary folder, in-memory preferences and a live
 * session holder, and checks what the user sees against what is stored. A test that needs entries
 * writes them through LastDbStore, sets `dialogs` if it wants its own answers, and only then calls
 * showPage(), which hands all this to the page and returns once it is idle. Tests then click, drag
 * or run coroutines, and read results from the page, from `sessions` and from a fresh LastDbStore
 * over the same preferences. Handlers for modal dialogs are set up before the click that opens
 * them.
 */
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "presentation/features/database/db_gate_transfer_panel.h"
#include "application/db/db_gate_dialogs.h"
#include "presentation/features/database/when_modal_with_child.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Finds the button by its object name, not its text, so a change of wording does not break the
// tests. A failed ASSERT leaves only this helper: the test is marked failed with the name that was
// missing, but the caller goes on.
void click(QWidget* dialog, const QString& button) {
    auto* b = dialog->findChild<QPushButton*>(button);
    ASSERT_TRUE(b) << qPrintable(button);
    b->click();
}

}  // namespace

class DbGatePageTest : public TempDirTest {
protected:
    // The page goes first because it was given raw pointers to `prefs` and `sessions` and may
    // still be using the open database. Only then is the database disposed, if a test left one
    // open.
    void TearDown() override {
        m_page.reset();
        if (auto s = sessions.value()) s->db()->dispose();
    }

    // Entries over empty files: listed, never opened here.
    void listFiles(const QStringList& names) {
        // One short name makes the whole entry: "a" becomes id "a", title "A" and file a.bq. Tests
        // can therefore check the saved order by id and the card by its title.
        LastDbStore store(prefs);
        for (const QString& name : names)
            store.addDbEntry(
                DbEntry(name, name.toUpper(), emptyFile(name + QStringLiteral(".bq")), QStringLiteral("t")));
    }

    // Builds the page from the fixture's current fields, so entries and `dialogs` have to be set
    // before the call. A second call replaces the page, and references or widgets taken from the
    // first one are then dead.
    DbGatePage& showPage(std::function<void(bool)> setBuilderMode = {}) {
        DbGateState::Environment env;
        env.setBuilderMode = std::move(setBuilderMode);
        env.prefs = &prefs;
        env.sessions = &sessions;
        // Folders and navigation are replaced by lambdas: documents live under the test's own
        // folder, and a route the page asks for is only recorded in `navigations`.
        env.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        env.location = [] { return QUrl(QStringLiteral("/db")); };
        env.navigate = [this](const QString& to) { navigations << to; };
        env.dialogs = dialogs;
        m_page = std::make_unique<DbGatePage>(std::move(env));
        m_page->resize(900, 700);
        m_page->show();
        // EXPECT and not ASSERT, since ASSERT needs a void function and this one returns the page.
        // The window has to be exposed before visibility, geometry and mouse events mean anything.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
        // The page may start loading as soon as it exists; waiting until it is no longer busy lets
        // a test read the cards and entries straight away.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_page->state().busy(); }, kWaitGuardMs));
        return *m_page;
    }

    // A database file that opens.
    QString writeDb(const QString& file) {
        // The parent folders are created first, because opening a file for writing does not create
        // them.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(
            QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO app_meta VALUES ('schema_version', '1');"));
        // Closed again, so that the page opens the file itself and the test's own handle does not
        // keep it in use.
        db->dispose();
        return file;
    }

    // `card` is the position on screen from 0, not the entry's id. The cards are looked up anew on
    // each call, so the result fits the current order.
    QToolButton* cardButton(int card, const char* name) {
        return m_page->tileFlow()->cards().at(card)->findChild<QToolButton*>(QString::fromLatin1(name));
    }

    // Reads through a new store, so it shows what was really saved to the preferences and not what
    // the page holds in memory.
    QStringList listedIds() {
        QStringList ids;
        for (const DbEntry& e : LastDbStore(prefs).loadDbList()) ids << e.id();
        return ids;
    }

    // geometry() is relative to the parent widget, which gives the flow coordinates that drag()
    // expects.
    QPoint centreOf(DbGatePage& page, int card) const { return page.tileFlow()->cards().at(card)->geometry().center(); }

    // Drags card `from` by its handle and releases it at `to` (flow coordinates).
    void drag(DbGatePage& page, int from, QPoint to) {
        DbGateTileFlow* flow = page.tileFlow();
        QWidget* handle = flow->cards().at(from)->dragHandle();
        // The press goes to the handle, in the handle's own coordinates, and must start the drag
        // at once. The move and the release go to the flow, which follows the pointer from there.
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        ASSERT_EQ(flow->dragIndex(), from);
        QTest::mouseMove(flow, to);
        QTest::mouseRelease(flow, Qt::LeftButton, {}, to);
    }

    // The page keeps pointers to these two. They are declared before `m_page`, and members are
    // destroyed in reverse order, so they outlive it.
    MemoryPreferenceStore prefs;
    DbSessionProvider sessions;
    QStringList navigations;
    // The page's own dialog box when none.
    std::shared_ptr<DbGateDialogs> dialogs;
    std::unique_ptr<DbGatePage> m_page;
};

namespace {

// Every export goes to `target`; no other dialog is answered.
class ExportTo : public DbGateDialogs {
public:
    // Questions other than the export target get the answer of a user who backs out: no value or
    // false. A test that strays into another dialog therefore changes nothing and does not hang on
    // a modal window.
    explicit ExportTo(QString target) : m_target(std::move(target)) {}
    std::optional<QString> pickDatabaseFile() override { return std::nullopt; }
    SaveLocation pickExportTarget(const QString&) override { return SaveLocation{m_target, false}; }
    std::optional<QString> askName(const QString&, bool) override { return std::nullopt; }
    bool askDeleteLocal(const QString&) override { return false; }
    bool confirmDeleteFinal(const QString&, bool, bool) override { return false; }

private:
    QString m_target;
};

}  // namespace

// An export shows beside the gate's busy indicator as a row with its Cancel;
// a click on the Cancel stops it: no exported file, no error, and the row
// goes.
TEST_F(DbGatePageTest, AnExportShowsWithTheBusyIndicatorAndItsCancelStopsIt) {
    const QString source = writeDb(path(QStringLiteral("docs/databases/shop.bq")));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), source, QStringLiteral("t")));
    // The target folder exists and is empty beforehand, so the listing at the end can show that
    // the export left nothing in it.
    QDir().mkpath(path(QStringLiteral("out")));
    dialogs = std::make_shared<ExportTo>(path(QStringLiteral("out/shop.bq")));
    DbGatePage& page = showPage();
    DbGateTransferPanel* panel = page.fileJobPanel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());

    QStringList seen;
    // The handler runs inside the export, at the moments the list of jobs changes, so it sees
    // states that are gone once runToEnd() returns. The first call finds the "Exporting" row and
    // clicks its Cancel; that click brings a second call, in which the row reads "Cancelling".
    QObject::connect(&page.state(), &DbGateState::fileJobsChanged, &page, [&] {
        // Rows of ended jobs are deleted later.
        if (page.state().fileJobs().isEmpty()) return;
        // The early return above matters here: a row waiting for its deferred deletion is still a
        // child of the panel and would be counted.
        const QList<QWidget*> rows = panel->findChildren<QWidget*>(QStringLiteral("dbGateTransfer"));
        ASSERT_EQ(rows.size(), 1);
        // The title is noted before the click, so the two texts stay in order even if the click
        // causes the next signal from inside this call.
        seen << rows.front()->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"))->text();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(rows.front()->findChild<QLabel*>(QStringLiteral("dbGateTransferAmount"))->text(), QString());
        QPushButton* cancel = rows.front()->findChild<QPushButton*>(QStringLiteral("dbGateTransferCancel"));
        // Once the cancel is under way the button is disabled; the check keeps the second call
        // from clicking it again.
        if (cancel->isEnabled()) QTest::mouseClick(cancel, Qt::LeftButton);
    });
    runToEnd(page.state().exportDb(page.state().entries().front()));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Exporting “Shop”…"), QStringLiteral("Cancelling: Exporting “Shop”…")}));
    // Lists files under whatever name, so a partly written export with a temporary name would fail
    // this as well as a finished shop.bq.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(page.state().error(), std::nullopt);
    EXPECT_FALSE(page.state().busy());
    EXPECT_TRUE(page.state().fileJobs().isEmpty());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(DbGatePageTest, WithoutDatabasesShowsTheEmptyText) {
    DbGatePage& page = showPage();
    auto* empty = page.findChild<QLabel*>(QStringLiteral("dbGateEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    // Only the beginning of the text is compared; its last part may change without touching this
    // test.
    EXPECT_TRUE(
        empty->text().startsWith(QStringLiteral("No databases. Create a new one or connect cloud.\n\nIf you used")));
    EXPECT_FALSE(page.findChild<QScrollArea*>(QStringLiteral("dbGateList"))->isVisible());
    EXPECT_TRUE(page.tileFlow()->cards().isEmpty());
}

TEST_F(DbGatePageTest, TheScrollThumbStaysFromFiveCardsOn) {
    // Tests both sides of the limit: with 4 cards the bar appears as needed, with 5 it is there
    // permanently.
    for (int count : {4, 5}) {
        SCOPED_TRACE(count);
        // Both rounds share one preference store. Without this the round of five would start with
        // the four entries of the round before still saved.
        prefs.remove(QStringLiteral("db_list"));
        QStringList names;
        // The count is part of the name, as in n4_0 and n5_0, so the two rounds share no ids or
        // files.
        for (int i = 0; i < count; ++i) names << QStringLiteral("n%1_%2").arg(count).arg(i);
        listFiles(names);
        DbGatePage& page = showPage();
        auto* list = page.findChild<QScrollArea*>(QStringLiteral("dbGateList"));
        EXPECT_TRUE(list->isVisible());
        EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("dbGateEmpty"))->isVisible());
        EXPECT_EQ(page.tileFlow()->cards().size(), count);
        EXPECT_EQ(list->verticalScrollBarPolicy(), count == 5 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    }
}

TEST_F(DbGatePageTest, DraggingAHandleReordersAndSavesTheList) {
    listFiles({"a", "b", "c"});
    DbGatePage& page = showPage();

    // Released over the middle of the last card, "a" goes behind it: a b c becomes b c a. The
    // saved ids and the card at position 2 must agree on that.
    drag(page, 0, centreOf(page, 2));
    EXPECT_EQ(listedIds(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(page.tileFlow()->dragIndex(), std::nullopt);
    EXPECT_EQ(page.tileFlow()->cards().at(2)->tile().title, "A");

    // The way back: "a" now stands at position 2 and is released over the first card, which puts
    // it in front again.
    drag(page, 2, centreOf(page, 0));
    EXPECT_EQ(listedIds(), (QStringList{"a", "b", "c"}));

    // Dropped on its own place: nothing changes, nothing is written.
    const QString before = *prefs.getString(QStringLiteral("db_list"));
    // The added space marks the stored text. A save with the same order would write the list
    // without it, so finding it again after the drop proves that nothing was written, which
    // comparing the order alone could not.
    prefs.setString(QStringLiteral("db_list"), before + QStringLiteral(" "));
    drag(page, 1, centreOf(page, 1));
    EXPECT_EQ(*prefs.getString(QStringLiteral("db_list")), before + QStringLiteral(" "));
}

TEST_F(DbGatePageTest, ADragShowsThePlaceholderAndAChip) {
    listFiles({"a", "b", "c"});
    DbGatePage& page = showPage();
    DbGateTileFlow* flow = page.tileFlow();
    QWidget* handle = flow->cards().at(0)->dragHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(flow, centreOf(page, 2));
    // The target counts gaps between the original cards, the dragged one included: 0 is before the
    // first, 3 is after the last of three. Once "a" is taken out, gap 3 becomes position 2.
    EXPECT_EQ(flow->dropTargetIndex(), 3);
    ASSERT_TRUE(flow->placeholder());
    EXPECT_EQ(flow->placeholder()->height(), DbGateTileCard::kHeight);
    // The dragged card is hidden for the length of the drag; the placeholder holds its future
    // place and the chip carries its title.
    EXPECT_FALSE(flow->cards().at(0)->isVisible());
    // The placeholder stands after the other two cards.
    EXPECT_GT(flow->placeholder()->x(), flow->cards().at(2)->x());
    ASSERT_TRUE(flow->findChild<QLabel*>(QStringLiteral("dragChip")));
    EXPECT_TRUE(flow->findChild<QLabel*>(QStringLiteral("dragChip"))->text().contains("A"));

    // Escape ends the drag without a drop: the hidden card comes back and the saved order stays as
    // it was.
    QTest::keyClick(flow, Qt::Key_Escape);
    EXPECT_EQ(flow->dragIndex(), std::nullopt);
    EXPECT_TRUE(flow->cards().at(0)->isVisible());
    EXPECT_EQ(listedIds(), (QStringList{"a", "b", "c"}));
}

TEST_F(DbGatePageTest, DeletingTheOpenDatabaseTakesTwoConfirmationsAndClosesItFirst) {
    const QString file = writeDb(path(QStringLiteral("dbs/shop.bq")));
    // The list holds the open file written another way.
    const QString listed =
        path(QStringLiteral("dbs/./shop.bq")).replace(QStringLiteral("/dbs"), QStringLiteral("//dbs"));
    // The listed path now has a doubled slash and a "/./" in it. The page opens `file` but deletes
    // `listed`, so it can only close the right session if it compares the paths as files and not
    // as text.
    ASSERT_NE(listed, file);
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), listed, QStringLiteral("t")));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Other"),
                                          writeDb(path(QStringLiteral("other.bq"))), QStringLiteral("t")));
    DbGatePage& page = showPage();
    ASSERT_TRUE(runToEnd(page.state().openDb(file)).value.value_or(false));
    ASSERT_TRUE(sessions.value());
    // SQLite keeps these two side files next to a database open in WAL mode. They are checked here
    // so that their absence after the deletion means something.
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal")));
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral("-shm")));

    QStringList shown;
    // Handlers are nested because the dialogs are: the second one has to be waiting before the
    // first dialog's Delete is clicked, as that click leads on to the final question.
    whenModalWithChild(QStringLiteral("dbQuestionDelete"), [&](QWidget* dialog) {
        shown << dialog->windowTitle() << static_cast<QMessageBox*>(dialog)->text();
        whenModalWithChild(QStringLiteral("dbQuestionConfirm"), [&](QWidget* last) {
            shown << last->windowTitle() << static_cast<QMessageBox*>(last)->text();
            click(last, QStringLiteral("dbQuestionConfirm"));
        });
        click(dialog, QStringLiteral("dbQuestionDelete"));
    });
    cardButton(0, "dbTileDelete")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().entries().size() == 1; }, kWaitGuardMs));

    EXPECT_EQ(shown,
              (QStringList{"Delete local DB?", "Database \"Shop\" will be deleted from this device.",
                           "Confirm deleting from device",
                           "Database \"Shop\" will be deleted from this device.\n\nThis action cannot be undone."}));
    // The session has to be closed for the deletion; the main file and both side files must then
    // be gone.
    EXPECT_FALSE(sessions.value());
    for (const QString& f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        EXPECT_FALSE(QFileInfo::exists(f)) << qPrintable(f);
    // The preferences must not send the next start to a deleted file: the last path is removed and
    // the flag for a good opening is false.
    EXPECT_FALSE(prefs.contains(QStringLiteral("last_db_path")));
    EXPECT_EQ(prefs.getBool(QStringLiteral("last_db_open_ok")), false);
    EXPECT_EQ(LastDbStore(prefs).loadDbList().front().id(), QStringLiteral("2"));
    EXPECT_EQ(page.tileFlow()->cards().size(), 1);
    EXPECT_EQ(page.state().error(), std::nullopt);
}

TEST_F(DbGatePageTest, CancellingEitherQuestionDeletesNothing) {
    const QString file = writeDb(path(QStringLiteral("shop.bq")));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), file, QStringLiteral("t")));
    DbGatePage& page = showPage();
    // The first round backs out at the first question, the second at the final one. Both use the
    // same page, so a cancelled deletion must also leave the card's button working.
    for (const bool atFinal : {false, true}) {
        bool done = false;
        whenModalWithChild(QStringLiteral("dbQuestionDelete"), [&](QWidget* dialog) {
            if (!atFinal) {
                click(dialog, QStringLiteral("dbQuestionCancel"));
                done = true;
                return;
            }
            whenModalWithChild(QStringLiteral("dbQuestionConfirm"), [&](QWidget* last) {
                click(last, QStringLiteral("dbQuestionCancel"));
                done = true;
            });
            click(dialog, QStringLiteral("dbQuestionDelete"));
        });
        cardButton(0, "dbTileDelete")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitGuardMs));
        // `done` is set while the dialog is still being answered. The short wait lets the page
        // carry on after it, so a wrong deletion would have time to show.
        QTest::qWait(20);
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(LastDbStore(prefs).loadDbList().size(), 1);
        EXPECT_EQ(page.tileFlow()->cards().size(), 1);
    }
}

TEST_F(DbGatePageTest, RenamingKeepsTheOpenDatabaseOpenUnderTheNewName) {
    const QString file = writeDb(path(QStringLiteral("shop.bq")));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), file, QStringLiteral("t")));
    DbGatePage& page = showPage();
    ASSERT_TRUE(runToEnd(page.state().openDb(file)).value.value_or(false));
    // Kept to compare later: the same handle after the rename means that the database was not
    // closed and opened again.
    const std::shared_ptr<SqliteDb> handle = sessions.value()->db();

    // A blank name changes nothing.
    bool blankDone = false;
    whenModalWithChild(QStringLiteral("dbNameField"), [&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename database"));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("dbNameField"));
        EXPECT_EQ(field->text(), QStringLiteral("Shop"));
        // Three spaces, not an empty field: the name has to be trimmed before it is judged blank.
        field->setText(QStringLiteral("   "));
        click(dialog, QStringLiteral("dbNameAccept"));
        blankDone = true;
    });
    cardButton(0, "dbTileRename")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return blankDone; }, kWaitGuardMs));
    QTest::qWait(20);
    EXPECT_EQ(LastDbStore(prefs).loadDbList().front().name(), QStringLiteral("Shop"));
    EXPECT_EQ(sessions.value()->name(), QStringLiteral("Shop"));

    whenModalWithChild(QStringLiteral("dbNameField"), [&](QWidget* dialog) {
        // The spaces around it are trimmed away, so "Main" is the name expected in all the places
        // below.
        dialog->findChild<QLineEdit*>(QStringLiteral("dbNameField"))->setText(QStringLiteral("  Main  "));
        click(dialog, QStringLiteral("dbNameAccept"));
    });
    cardButton(0, "dbTileRename")->click();
    // The wait ends on the session's name, so the saved list, the card and the title inside the
    // database must already be in step by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessions.value()->name() == QStringLiteral("Main"); }, kWaitGuardMs));

    EXPECT_EQ(sessions.value()->db(), handle);
    EXPECT_FALSE(handle->isDisposed());
    // Only the title changes; the file keeps its name and place.
    EXPECT_EQ(sessions.value()->path(), file);
    EXPECT_EQ(LastDbStore(prefs).loadDbList().front().name(), QStringLiteral("Main"));
    EXPECT_EQ(page.tileFlow()->cards().front()->tile().title, QStringLiteral("Main"));
    // The name is also written into the database itself, as the `db_title` row of `app_meta`.
    // writeDb() does not create that row, so the rename must have added it.
    const SqlRows rows =
        handle->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'db_title'"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().at(0).toText(), QStringLiteral("Main"));
}

// The bar's "Create new DB" closes the open database and opens the builder's
// creation.
TEST_F(DbGatePageTest, CreateNewDbButtonHandsOverToTheBuilder) {
    const QString file = writeDb(path(QStringLiteral("shop.bq")));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), file, QStringLiteral("t")));
    bool builderMode = false;
    DbGatePage& page = showPage([&](bool on) { builderMode = on; });
    ASSERT_TRUE(runToEnd(page.state().openDb(file)).value.value_or(false));
    // Opening the database may have navigated too. Clearing the list leaves only what the button
    // causes.
    navigations.clear();

    auto* create = page.findChild<QPushButton*>(QStringLiteral("dbCreateButton"));
    ASSERT_TRUE(create);
    EXPECT_EQ(create->text(), QStringLiteral("Create new DB"));
    create->click();

    // Navigation is what the test waits for, so the session must be closed, the builder mode on
    // and the page idle by the time it happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigations.isEmpty(); }, kWaitGuardMs));
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/builder?create_db=1")});
    EXPECT_TRUE(builderMode);
    EXPECT_FALSE(sessions.value());
    EXPECT_FALSE(page.state().busy());
}
