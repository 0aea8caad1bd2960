/*
 * Checks that snack bar texts reach the log file only while the runtime_logging_enabled preference
 * is on, one stamped line for each text that is not blank. Each test gets its own preference store
 * and a log that asks a callback for its folder. A test sets the preference, logs, reads the file
 * back and compares what follows the time stamp. The last test goes through a window and its
 * messenger, where bars wait for each other on screen but are logged at once.
 */
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/snack_bar_log.h"
#include "presentation/utils/snack_bar_messenger.h"

#include "core/prefs/memory_preference_store.h"
#include "support/temp_dir_fixture.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class SnackBarLogTest : public TempDirTest {
protected:
    SnackBarLogTest() : m_log(m_prefs, [this] { return dir().path(); }) {}

    // A file that can't be opened reads as no lines. The text "a\nb\n" splits into "a", "b" and an
    // empty tail, and the tail is taken off.
    QStringList lines() const {
        QFile file(m_log.filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList out = QString::fromUtf8(file.readAll()).split('\n');
        EXPECT_EQ(out.takeLast(), QString());  // every line ends with a line feed
        return out;
    }

    // The text after the time stamp, checking the stamp's form.
    static QString messageOf(const QString& line) {
        // The fraction may have three or six digits. The closing space is part of the match, so
        // the rest of the line is exactly the message.
        static const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? )");
        const auto m = stamp.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        return line.mid(m.capturedLength());
    }

    // Members are built in the order declared, so the store must stay above the log, whose
    // constructor takes it.
    MemoryPreferenceStore m_prefs;
    SnackBarLog m_log;
};

TEST_F(SnackBarLogTest, LoggingOffCreatesNoFileAndSwitchingOnLogsTheNextMessage) {
    m_log.log("first");
    EXPECT_FALSE(QFile::exists(path("snackbar_messages.log")));

    m_prefs.setBool("runtime_logging_enabled", true);
    m_log.log("second");
    EXPECT_EQ(m_log.filePath(), path("snackbar_messages.log"));
    // One line also proves that "first" was not held back and written later. ASSERT stops the test
    // before lines()[0] could index an empty list.
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(messageOf(lines()[0]), "second");
}

TEST_F(SnackBarLogTest, TextsAreTrimmedJoinedOnOneLineAndKeptInOrder) {
    m_prefs.setBool("runtime_logging_enabled", true);
    m_log.log("   \n\t ");
    m_log.log("  two\nlines ");
    m_log.log("crlf\r\npair");
    m_log.log("Привет");
    const QStringList logged = lines();
    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(messageOf(logged[0]), "two lines");
    // The carriage return and the line feed each become a space, hence two here and one in "two
    // lines".
    EXPECT_EQ(messageOf(logged[1]), "crlf  pair");
    EXPECT_EQ(messageOf(logged[2]), QStringLiteral("Привет"));
}

TEST_F(SnackBarLogTest, MissingFolderIsIgnored) {
    m_prefs.setBool("runtime_logging_enabled", true);
    SnackBarLog nowhere(m_prefs, [this] { return path("no/such/folder"); });
    nowhere.log("lost");  // must neither throw nor create the folder
    EXPECT_FALSE(QFile::exists(path("no")));
}

TEST_F(SnackBarLogTest, LoggedSnackBarsShowAndLogInOrder) {
    m_prefs.setBool("runtime_logging_enabled", true);
    QWidget window;
    window.resize(800, 600);
    auto* messenger = new SnackBarMessenger(&window, &m_log);
    QWidget* inner = new QWidget(&window);
    // isVisible() is true only inside a shown window, so the checks below need this.
    window.show();

    SnackBarView* blank = showLoggedSnackBar(inner, SnackBar{"   "});
    SnackBarView* rich = showLoggedSnackBar(inner, SnackBar{"<b>Saved</b> <i>3</i> rows", Qt::RichText});
    SnackBarView* plain = showLoggedSnackBarOnMessenger(*messenger, SnackBar{"Done"});
    ASSERT_TRUE(blank && rich && plain);

    // Both texts are in the file while the blank bar is still current: logging follows the
    // request, not the turn on screen.
    const QStringList logged = lines();
    ASSERT_EQ(logged.size(), 2);  // the blank bar is shown but not logged
    EXPECT_EQ(messageOf(logged[0]), "Saved 3 rows");
    EXPECT_EQ(messageOf(logged[1]), "Done");

    // Shown one at a time in the order asked.
    EXPECT_EQ(messenger->current(), blank);
    EXPECT_TRUE(blank->isVisible());
    EXPECT_FALSE(rich->isVisible());
    blank->dismiss();
    EXPECT_EQ(messenger->current(), rich);
    EXPECT_TRUE(rich->isVisible());
}

}  // namespace
