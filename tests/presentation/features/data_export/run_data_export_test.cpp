/*
 * Runs the whole export flow against a real encrypted database and a shown window, with only the
 * save dialog scripted. A test sets the scripted answer, arms a timer that will press a button in
 * the format dialog, then starts the export and waits for it to end. The outcome is read from
 * three places: the suggested file names, the text of the current snack bar and the files on disk.
 * The timer has to be armed before the export starts, because the wait does not return until the
 * export is over.
 */
#include "presentation/features/data_export/run_data_export.h"

#include "presentation/features/data_export/data_export_format_dialog.h"
#include "presentation/utils/file_dialogs.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "application/export/data_export_test_support.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

using namespace export_test;

namespace {

// Answers the save dialog as scripted and remembers the suggested names.
class ScriptedFileDialogs : public FileDialogs {
public:
    // Handed out on each save request until a test replaces it; left at its default it stands for
    // a cancelled dialog.
    SaveAnswer answer;
    // Grows by one name per save request, so an empty list also proves that the save dialog was
    // never asked.
    QStringList suggested;

    QCoro::Task<SaveAnswer> pickSavePath(QWidget*, QString suggestedName) override {
        suggested << suggestedName;
        // Returns without awaiting anything, so the scripted dialog adds no wait of its own.
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString, QStringList) override {
        co_return std::nullopt;
    }
};

// Lists the names in archive order, which lets a test check sorting as well as content. A file
// that can't be opened as an archive yields one marker entry, so the comparison fails with a
// readable text.
QStringList zipEntryNames(const QString& path) {
    QStringList names;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return {QStringLiteral("<no archive>")};
    // The name returned by libzip belongs to the archive, so it is copied into a QString before
    // zip_close.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT));
    zip_close(archive);
    return names;
}

}  // namespace

// Gives each test a database with four tables, a visible window and a messenger. The export
// receives the window but not the messenger, so message() shows what the user would have seen.
class RunDataExportTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE orders (id INTEGER PRIMARY KEY, item TEXT); INSERT INTO orders VALUES (1, 'pen'), (2, 'ink');"
            "CREATE TABLE people (id INTEGER PRIMARY KEY); CREATE TABLE notes (id INTEGER PRIMARY KEY);"
            "CREATE TABLE tags (id INTEGER PRIMARY KEY)"));
        m_window.resize(800, 600);
        m_window.show();
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
    }

    // The titles hold a slash, a colon, both cases of one letter and a non-ASCII letter to
    // exercise name cleaning and sorting. The active key may be empty or unknown, which is how the
    // tests reach the failing lookup.
    DataExportSource source(const QString& active = QStringLiteral("orders")) {
        DataExportSource s;
        s.dbPath = dbPath();
        s.displayName = QStringLiteral("Shop: main");
        s.registry.insert(QStringLiteral("orders"), entity(QStringLiteral("orders"), QStringLiteral("Orders / 2024")));
        s.registry.insert(QStringLiteral("people"), entity(QStringLiteral("people"), QStringLiteral("b")));
        s.registry.insert(QStringLiteral("notes"), entity(QStringLiteral("notes"), QStringLiteral("B")));
        s.registry.insert(QStringLiteral("tags"), entity(QStringLiteral("tags"), QStringLiteral("\u00c4")));
        s.activeEntityKey = active;
        s.documentsFolder = [this] { return path(QStringLiteral("docs/inner")); };
        return s;
    }

    // Clicks a button of the format dialog as soon as it shows.
    void answerFormat(std::function<QPushButton*(DataExportFormatDialog&)> button) {
        // The dialog is created inside the export, so there is nothing to click yet; the timer
        // looks for it every millisecond while run() keeps events going.
        auto* poll = new QTimer(&m_window);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, button] {
            auto* dialog = m_window.findChild<DataExportFormatDialog*>();
            if (!dialog || !dialog->isVisible()) return;
            // Deletion waits until control is back in the event loop, so the captured button
            // function is still valid for the click below. One call answers one dialog, and a test
            // that exports in a loop must arm it again each round.
            poll->deleteLater();
            button(*dialog)->click();
        });
        poll->start(1);
    }

    // A fatal failure here leaves only this helper; the calling test carries on with its own
    // checks.
    void run(DataExportSource s) { ASSERT_FALSE(runToEnd(runDataExport(&m_window, std::move(s), m_dialogs))); }

    QString message() const {
        return m_messenger->current() ? snackBarText(m_messenger->current()->bar()) : QStringLiteral("<none>");
    }

    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
    ScriptedFileDialogs m_dialogs;
};

TEST_F(RunDataExportTest, CurrentTableThroughTheSaveDialogWritesTheFile) {
    const QString target = path(QStringLiteral("chosen.csv"));
    m_dialogs.answer = FileDialogs::SaveAnswer::chosenPath(target);
    answerFormat([](DataExportFormatDialog& d) { return d.currentTableButton(); });
    run(source());
    // The suggestion comes from the title "Orders / 2024" with the slash replaced, not from the
    // key "orders".
    EXPECT_EQ(m_dialogs.suggested, QStringList{QStringLiteral("Orders _ 2024.csv")});
    // Lines are parted by CRLF and nothing follows the last row.
    EXPECT_EQ(readAll(target), QByteArray("id,item\r\n1,pen\r\n2,ink"));
    EXPECT_EQ(message(), QStringLiteral("CSV saved: chosen.csv"));
}

TEST_F(RunDataExportTest, CurrentTableWithoutActiveEntityFails) {
    // An empty key and a key missing from the registry must fail alike, before the save dialog is
    // asked.
    for (const QString& active : {QString(), QStringLiteral("gone")}) {
        answerFormat([](DataExportFormatDialog& d) { return d.currentTableButton(); });
        run(source(active));
        EXPECT_TRUE(m_dialogs.suggested.isEmpty());
        EXPECT_EQ(message(), QStringLiteral("Could not export data: Active table not found"));
        // Both rounds expect the same text, so the first bar has to go or the second round could
        // pass on a leftover message.
        m_messenger->current()->dismiss();
        QCoreApplication::processEvents();
    }
}

TEST_F(RunDataExportTest, AllTablesWithoutSaveDialogGoToTheExportsFolderSortedByTitle) {
    // With no save dialog available the export picks its own place: the "exports" folder below the
    // documents folder.
    m_dialogs.answer.kind = FileDialogs::SaveAnswer::Kind::notSupported;
    const QString target = path(QStringLiteral("docs/inner/exports/Shop_ main_csv.zip"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    // The old content is no zip archive, so reading entry names later succeeds only if the export
    // replaced the file.
    writeFile(target, "an older export");
    answerFormat([](DataExportFormatDialog& d) { return d.allTablesButton(); });
    run(source());
    EXPECT_EQ(m_dialogs.suggested, QStringList{QStringLiteral("Shop_ main_csv.zip")});
    // Titles by UTF-16 code units: "B" < "Orders / 2024" < "b" < "Ä".
    EXPECT_EQ(zipEntryNames(target), (QStringList{QStringLiteral("notes.csv"), QStringLiteral("orders.csv"),
                                                  QStringLiteral("people.csv"), QStringLiteral("tags.csv")}));
    EXPECT_EQ(message(), QStringLiteral("Archive saved: Shop_ main_csv.zip"));
}

TEST_F(RunDataExportTest, ZipNameFallsBackToTheFileNameWithoutExtension) {
    // An empty display name gives way to the file name, of which only the last extension is
    // dropped: "my.shop.bq" becomes "my.shop".
    EXPECT_EQ(data_export_detail::suggestedZipName(QString(), QStringLiteral("/data/my.shop.bq")),
              QStringLiteral("my.shop_csv.zip"));
    // Blanks are not an empty name, so the file name "x" is not used; nothing is left after
    // cleaning and the default "export" steps in.
    EXPECT_EQ(data_export_detail::suggestedZipName(QStringLiteral("  "), QStringLiteral("/data/x.bq")),
              QStringLiteral("export_csv.zip"));
    // Nine forbidden characters in a row shrink to a single underscore.
    EXPECT_EQ(data_export_detail::suggestedCsvName(QStringLiteral("\\/:*?\"<>|")), QStringLiteral("_.csv"));
    EXPECT_EQ(data_export_detail::suggestedCsvName(QStringLiteral(" \t ")), QStringLiteral("export.csv"));
    EXPECT_EQ(data_export_detail::suggestedCsvName(QStringLiteral("a  \t b")), QStringLiteral("a b.csv"));
}

TEST_F(RunDataExportTest, CancelledOrBlankAnswersEndSilently) {
    struct Case {
        const char* name;
        bool cancelFormat;
        FileDialogs::SaveAnswer answer;
        int dialogsAsked;
    };
    // The first case has a usable path ready, so only the cancelled format dialog can explain that
    // nothing is written.
    const Case cases[] = {
        {"format dialog cancelled", true, FileDialogs::SaveAnswer::chosenPath(path(QStringLiteral("x.csv"))), 0},
        {"save dialog cancelled", false, FileDialogs::SaveAnswer{}, 1},
        {"blank path", false, FileDialogs::SaveAnswer::chosenPath(QStringLiteral("  \t")), 1},
    };
    for (const Case& c : cases) {
        m_dialogs.suggested.clear();
        m_dialogs.answer = c.answer;
        if (c.cancelFormat)
            answerFormat([](DataExportFormatDialog& d) { return d.cancelButton(); });
        else
            answerFormat([](DataExportFormatDialog& d) { return d.currentTableButton(); });
        run(source());
        EXPECT_EQ(m_dialogs.suggested.size(), c.dialogsAsked) << c.name;
        EXPECT_EQ(message(), QStringLiteral("<none>")) << c.name;
        // The database alone remains in the folder, which also rules out leftover temporary files.
        EXPECT_EQ(filesIn(dir().path()), QStringList{QStringLiteral("test.bq")}) << c.name;
    }
}

TEST_F(RunDataExportTest, ServiceFailureShowsItsText) {
    DataExportSource s = source(QStringLiteral("ghost"));
    // The key is registered but has no table, so the active table lookup and the save dialog
    // succeed and the failure comes from SQLite.
    s.registry.insert(QStringLiteral("ghost"), entity(QStringLiteral("ghost")));
    m_dialogs.answer = FileDialogs::SaveAnswer::chosenPath(path(QStringLiteral("ghost.csv")));
    answerFormat([](DataExportFormatDialog& d) { return d.currentTableButton(); });
    run(s);
    EXPECT_EQ(message(), QStringLiteral("Could not export data: no such table: ghost, SQL logic error (code 1)"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ghost.csv"))));
}

TEST_F(RunDataExportTest, CancelInTheProgressDialogKeepsTheEarlierFile) {
    // Ids 1 and 2 exist, so the recursion starts at 3 and ends at 400000. With 200 characters per
    // row that is about 80 MB of text, enough work for the progress dialog to appear and be
    // cancelled in time.
    exec().rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                       "INSERT INTO orders SELECT i, printf('%.200c', 'x') FROM n"));
    const QString target = path(QStringLiteral("orders.csv"));
    writeFile(target, "earlier");
    m_dialogs.answer = FileDialogs::SaveAnswer::chosenPath(target);
    answerFormat([](DataExportFormatDialog& d) { return d.currentTableButton(); });
    auto* poll = new QTimer(&m_window);
    // Stops later ticks from clicking again, and proves afterwards that the export did not simply
    // finish first.
    bool clicked = false;
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        auto* progress = m_window.findChild<LongJobProgressDialog*>();
        if (!progress || !progress->isVisible() || clicked) return;
        clicked = true;
        progress->cancelButton()->click();
    });
    poll->start(1);
    run(source());
    EXPECT_TRUE(clicked);
    EXPECT_EQ(message(), QStringLiteral("Export cancelled. No file was written."));
    // A cancelled export must leave the chosen file as it was, so the target can't be overwritten
    // while rows are still being written.
    EXPECT_EQ(readAll(target), QByteArray("earlier"));
    EXPECT_EQ(filesIn(dir().path()), (QStringList{QStringLiteral("orders.csv"), QStringLiteral("test.bq")}));
}
