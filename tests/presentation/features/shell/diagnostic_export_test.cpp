/*
 * Tests the export of an unencrypted copy of the open database, which four quick left presses on
 * the top bar's title start on builder screens. The presses lead to a prompt for a code, the code
 * to the save dialog, and the path chosen there to a written file or a snack bar with the failure.
 * The fixture scripts the dialog and sets the press clock itself, so no test depends on real time
 * between presses. The database has to be open and the scripted answer set before the code is
 * confirmed.
 */
#include "application/storage/temporary_files.h"
#include "core/config/db_key.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/shell/diagnostic_export.h"
#include "presentation/features/shell/master_key_prompt.h"
#include "presentation/utils/file_dialogs.h"
#include "shell_fixture.h"
#include "support/wait_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Answers the save dialog with a scripted path, recording what it was asked.
class ScriptedSaveDialog : public FileDialogs {
public:
    // Reaching this override is a failure in itself; it still returns an answer so that the caller
    // can run to its end.
    QCoro::Task<SaveAnswer> pickSavePath(QWidget*, QString) override {
        ADD_FAILURE() << "the diagnostic export asks with its file type";
        co_return SaveAnswer{};
    }
    QCoro::Task<SaveAnswer> pickSavePathOfType(QWidget*, QString suggestedName, QString typeName,
                                               QStringList extensions) override {
        asked << suggestedName;
        lastType = typeName;
        lastExtensions = extensions;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString, QStringList) override {
        co_return std::nullopt;
    }

    SaveAnswer answer;
    QStringList asked;
    QString lastType;
    QStringList lastExtensions;
};

class DiagnosticExportTest : public ShellTest {
protected:
    TopBar* builderBar() {
        m_location = QStringLiteral("/builder");
        TopBar::Options options = barOptions();
        options.fileDialogs = &m_dialogs;
        options.pressClock = [this] { return m_now; };
        return makeBar(options);
    }

    // Moves the clock first and then sends the press, since the bar can ask for the time as soon
    // as the press arrives.
    void press(TopBar* bar, qint64 atMs, Qt::MouseButton button = Qt::LeftButton) {
        // The tables count in milliseconds and the clock in microseconds: 900 becomes 900000.
        m_now = atMs * 1000;
        // In the entity browser the title opens the database menu, which
        // waits in a loop of its own: closed as soon as it shows.
        QTimer::singleShot(0, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
        });
        QTest::mousePress(bar->titleButton(), button);
        QTest::mouseRelease(bar->titleButton(), button);
    }

    // Finds the prompt that is open right now, or null. Hidden ones are passed over, as a
    // dismissed prompt may still be a child of the bar.
    static MasterKeyPrompt* prompt(TopBar* bar) {
        for (MasterKeyPrompt* p : bar->findChildren<MasterKeyPrompt*>())
            if (p->isVisible()) return p;
        return nullptr;
    }

    // Four quick presses and the code typed into the prompt.
    void startWithCode(TopBar* bar, const QString& code) {
        // Starts ten seconds after the last press, so that earlier presses have left the 900 ms
        // window. With m_now at 300000 the four presses come at 10300, 10400, 10500 and 10600 ms.
        const qint64 startMs = m_now / 1000 + 10000;
        for (int i = 0; i < 4; ++i) press(bar, startMs + i * 100);
        MasterKeyPrompt* p = prompt(bar);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->field()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(p->windowTitle().isEmpty());
        QTest::keyClicks(p->field(), code);
        // The prompt is read once more after Return, so it must outlive its own closing until
        // control is back here.
        QTest::keyClick(p->field(), Qt::Key_Return);
        EXPECT_TRUE(p->field()->text().isEmpty()) << "the typed code is not kept";
    }

    QStringList snackTexts() const {
        QStringList texts;
        for (const SnackBar& bar : snacks()) texts << bar.text;
        return texts;
    }

    ScriptedSaveDialog m_dialogs;
    qint64 m_now = 0;
};

// Runs each series on a new bar and checks after every press whether a prompt is open. The fourth
// left press starts the export if the first of those four lies at most 900 ms back.
TEST_F(DiagnosticExportTest, FourPrimaryPressesWithin900MsOnABuilderScreenStartIt) {
    struct Press {
        qint64 ms;
        Qt::MouseButton button;
        bool starts;
    };
    struct Case {
        const char* name;
        const char* location;
        QList<Press> presses;
    };
    const Qt::MouseButton L = Qt::LeftButton;
    const Qt::MouseButton R = Qt::RightButton;
    // In the first case the press at 0 is 950 ms old at the fourth, too old by 50; at 1000 the
    // presses 300, 600, 950 and 1000 make up the four. In the last case the start at 300 uses up
    // its presses: 100, 200, 300 and 400 would otherwise start again at 400, but the next start
    // comes at 700.
    const Case cases[] = {
        {"the first press has expired at the fourth",
         "/builder",
         {{0, L, false}, {300, L, false}, {600, L, false}, {950, L, false}, {1000, L, true}}},
        {"the edge of the window counts",
         "/builder",
         {{0, L, false}, {300, L, false}, {600, L, false}, {900, L, true}}},
        {"only on builder screens", "/entities", {{0, L, false}, {300, L, false}, {600, L, false}, {900, L, false}}},
        {"right presses neither count nor clear",
         "/builder/calendars",
         {{0, L, false},
          {100, R, false},
          {300, L, false},
          {400, R, false},
          {500, R, false},
          {600, L, false},
          {900, L, true}}},
        {"a new series after an export",
         "/builder",
         {{0, L, false},
          {100, L, false},
          {200, L, false},
          {300, L, true},
          {400, L, false},
          {500, L, false},
          {600, L, false},
          {700, L, true}}},
    };
    openDb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_location = QString::fromLatin1(c.location);
        TopBar::Options options = barOptions();
        options.fileDialogs = &m_dialogs;
        options.pressClock = [this] { return m_now; };
        TopBar* bar = makeBar(options);
        for (const Press& p : c.presses) {
            SCOPED_TRACE(p.ms);
            press(bar, p.ms, p.button);
            MasterKeyPrompt* shown = prompt(bar);
            EXPECT_EQ(shown != nullptr, p.starts);
            // An open prompt would be found again after the next press, where the table may expect
            // none.
            if (shown) shown->reject();
        }
        delete bar;
    }
    EXPECT_TRUE(m_dialogs.asked.isEmpty()) << "a dismissed prompt asks for no path";

    // Without an open database nothing counts.
    m_sessions.set(nullptr);
    TopBar* bar = builderBar();
    for (int i = 0; i < 4; ++i) press(bar, i * 100);
    EXPECT_EQ(prompt(bar), nullptr);
}

TEST_F(DiagnosticExportTest, TheRightCodeAndAPathGiveAPlainCopyWithTheSameRows) {
    openDb();
    // A row still only in the write-ahead log of the open connection.
    exec().rawUpdate(QStringLiteral("INSERT INTO item (id, name) VALUES (8, 'Quince')"));
    const QString target = path(QStringLiteral("out/test.debug.sqlite"));
    QDir().mkpath(path(QStringLiteral("out")));
    m_dialogs.answer = FileDialogs::SaveAnswer::chosenPath(target);
    TopBar* bar = builderBar();

    startWithCode(bar, applicationDbKey());

    // The test opens the file as soon as it exists, so it counts on the export putting a finished
    // file under this name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, kWaitGuardMs));
    // The suggestion follows the database file's base name, not the name Shop the session was
    // published with.
    EXPECT_EQ(m_dialogs.asked, QStringList{QStringLiteral("test.debug.sqlite")});
    EXPECT_EQ(m_dialogs.lastType, QStringLiteral("SQLite DB"));
    EXPECT_EQ(m_dialogs.lastExtensions, (QStringList{QStringLiteral("sqlite"), QStringLiteral("db")}));
    // Opened with open() and not openEncrypted(), so the queries below need a plain copy to
    // succeed.
    const std::shared_ptr<SqliteDb> copy = SqliteDb::open(target);
    const QString rows = QStringLiteral("SELECT id, name, code, city_id, price, note FROM item ORDER BY id");
    EXPECT_EQ(copy->connection()->query(rows), exec().rawQuery(rows));
    EXPECT_EQ(copy->connection()->query(QStringLiteral("SELECT count(*) FROM item")).at(0).at(0), SqlValue(8));
    // Closed before the folder is listed, because an open connection can keep side files next to
    // the database.
    copy->dispose();
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("test.debug.sqlite")});
    EXPECT_TRUE(snacks().isEmpty()) << "success is silent";
}

// The asked column tells how far a case gets: 0 means the code was refused before the save dialog,
// 1 means the dialog opened but gave no usable path. Blanks around the code are not trimmed away,
// and a path of three blanks counts as no path.
TEST_F(DiagnosticExportTest, AWrongCodeOrACancelledDialogWriteNothingAndStaySilent) {
    openDb();
    const QString target = path(QStringLiteral("out/never.sqlite"));
    QDir().mkpath(path(QStringLiteral("out")));
    const QString key = applicationDbKey();
    struct Case {
        const char* name;
        QString code;
        FileDialogs::SaveAnswer answer;
        int asked;
    };
    const Case cases[] = {
        {"trailing blank", key + QLatin1Char(' '), FileDialogs::SaveAnswer::chosenPath(target), 0},
        {"leading blank", QLatin1Char(' ') + key, FileDialogs::SaveAnswer::chosenPath(target), 0},
        {"a prefix", key.chopped(1), FileDialogs::SaveAnswer::chosenPath(target), 0},
        {"cancelled save dialog", key, FileDialogs::SaveAnswer{}, 1},
        {"blank path", key, FileDialogs::SaveAnswer::chosenPath(QStringLiteral("   ")), 1},
    };
    // Files of other runs may already lie there, so the names are compared with those from before
    // and not with an empty list.
    const QStringList temporaryBefore = QDir(ensureTemporaryDirectory()).entryList(QStringList{"diagnostic_*"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.asked.clear();
        m_dialogs.answer = c.answer;
        TopBar* bar = builderBar();
        startWithCode(bar, c.code);
        // No signal tells that nothing will happen; the fixed wait gives an unwanted write time to
        // show.
        QTest::qWait(100);
        EXPECT_EQ(m_dialogs.asked.size(), c.asked);
        EXPECT_TRUE(QDir(path(QStringLiteral("out"))).isEmpty());
        delete bar;
    }
    EXPECT_EQ(QDir(ensureTemporaryDirectory()).entryList(QStringList{"diagnostic_*"}), temporaryBefore);
    EXPECT_TRUE(snacks().isEmpty());
}

TEST_F(DiagnosticExportTest, AFailedWriteIsShownWithoutTheCode) {
    openDb();
    // The chosen path is a folder, so the copy cannot be written there.
    const QString taken = path(QStringLiteral("taken.sqlite"));
    QDir().mkpath(taken);
    m_dialogs.answer = FileDialogs::SaveAnswer::chosenPath(taken);
    TopBar* bar = builderBar();

    startWithCode(bar, applicationDbKey());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !snacks().isEmpty(); }, kWaitGuardMs));
    const QStringList texts = snackTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Could not write the diagnostic copy: ")))
        << texts.first().toStdString();
    EXPECT_FALSE(texts.first().contains(applicationDbKey()));
    EXPECT_TRUE(QFileInfo(taken).isDir());
}

// The folder and the last extension are cut off, then the blanks at both ends: " my shop .v2.bq"
// becomes "my shop .v2", keeping the inner blank and the earlier dot. A name of blanks alone
// leaves nothing, and brelloquin takes its place.
TEST_F(DiagnosticExportTest, SuggestedNameIsTheTrimmedBaseNameOrBrelloquin) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c :
         {Case{"/data/Shop.bq", "Shop.debug.sqlite"}, Case{"/data/   .bq", "brelloquin.debug.sqlite"},
          Case{"/data/ my shop .v2.bq", "my shop .v2.debug.sqlite"}, Case{"plain", "plain.debug.sqlite"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DiagnosticExport::suggestedName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name));
    }
}

}  // namespace
