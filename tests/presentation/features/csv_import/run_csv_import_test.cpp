/*
 * Runs the CSV import from the choice of a file to its toasts, dialogs, log file and database
 * rows, using the entity browser fixture. A test writes a CSV, queues one step for each dialog it
 * expects, and then starts the flow. While the flow runs, a 1 ms timer tries the step at the front
 * of the queue and drops it once it has found and answered its dialog. Steps must therefore be
 * queued before the run and in the order the dialogs appear. A last test case checks the mapping
 * dialog on its own, without a database.
 */
#include "presentation/features/entity_browser/run_csv_import.h"

#include "data/repositories/sync_log_store.h"

#include "presentation/widgets/csv_import/csv_import_message_dialog.h"
#include "presentation/widgets/csv_import/csv_import_options_dialog.h"
#include "presentation/widgets/csv_import/csv_mapping_dialog.h"
#include "presentation/features/entity_browser/entity_browser_fixture.h"
#include "presentation/utils/file_dialogs.h"
#include "presentation/widgets/long_job_progress_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers the open dialog with a scripted path.
class OpenFileDialogs : public FileDialogs {
public:
    // Both no value and an empty string count as no file chosen.
    std::optional<QString> path;
    QStringList extensions;

    QCoro::Task<SaveAnswer> pickSavePath(QWidget*, QString) override { co_return SaveAnswer{}; }
    // Lets a test see whether a flow got as far as asking for a file.
    int calls = 0;

    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString, QStringList ext) override {
        ++calls;
        extensions = ext;
        co_return path;
    }
};

}  // namespace

// Hosts the import on its own page widget, which is the parent under which the steps look for
// dialogs. The registry, database and controller come from the base fixture.
class RunCsvImportTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the next statement edits the registry. The
        // label "Title" differs from the field's name, so headers can be matched by either one.
        EntityBrowserTest::SetUp();
        (*m_registry)[QStringLiteral("item")].fields[1].label = QStringLiteral("Title");
        m_page.resize(900, 700);
        m_page.show();
        init();
    }
    void TearDown() override {
        // m_page is a member and dies only with the fixture, after TearDown. Deleting its dialogs
        // here makes sure they are gone before the base class tears down.
        for (QDialog* d : m_page.findChildren<QDialog*>()) delete d;
        EntityBrowserTest::TearDown();
    }

    QString writeCsv(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        // The name may hold a subfolder, as in "csv_0/in.csv", which has to exist before the file
        // can be opened.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // WriteOnly truncates, so cases that reuse "in.csv" do not see bytes of the previous one.
        // The file is flushed and closed when f goes out of scope, before the flow reads it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    }

    // Steps run one after another, each once its dialog type is shown.
    template <typename Dialog>
    void then(std::function<void(Dialog&)> act) {
        // A step returns false while its dialog is not there yet, and the timer tries it again on
        // the next tick. It returns true after acting on one dialog, which removes it from the
        // queue.
        m_steps.append([this, act]() -> bool {
            for (Dialog* d : m_page.findChildren<Dialog*>()) {
                if (!d->isVisible() || m_done.contains(d)) continue;
                // Marked before act runs, so this dialog is passed over if steps are tried again
                // while act is still busy or while the dialog stays visible after its click. Two
                // steps for the same dialog type thus answer two different dialogs.
                m_done.insert(d);
                act(*d);
                return true;
            }
            return false;
        });
    }
    void mapAsProposed() {
        then<CsvMappingDialog>([](CsvMappingDialog& d) { d.importButton()->click(); });
    }
    void options(CsvImportMode mode = CsvImportMode::upsert) {
        then<CsvImportOptionsDialog>([mode](CsvImportOptionsDialog& d) {
            d.modeButton(mode)->setChecked(true);
            d.continueButton()->click();
        });
    }
    // Result dialog: Later (0) or Refresh (1), then the hint when Later.
    void answerResult(int button) {
        then<CsvImportMessageDialog>([this, button](CsvImportMessageDialog& d) {
            // The text is copied before the click, because the dialog may not outlast it.
            m_resultText = d.label()->text();
            d.buttons().at(button)->click();
        });
        if (button == 0)
            then<CsvImportMessageDialog>([this](CsvImportMessageDialog& d) {
                m_hint = d.windowTitle();
                d.buttons().front()->click();
            });
    }

    // Plays one whole import, so the steps for it must already be queued. It can be called several
    // times in a test. Toasts add up across calls, so a test that loops over cases with toasts
    // clears them first.
    void runFlow(const std::optional<QString>& file, int sliceMs = 30) {
        m_dialogs.path = file;
        auto* poll = new QTimer(&m_page);
        QObject::connect(poll, &QTimer::timeout, poll, [this] {
            // The step is removed only after it has acted, so a later step cannot overtake one
            // whose dialog has not appeared.
            if (!m_steps.isEmpty() && m_steps.front()()) m_steps.removeFirst();
        });
        poll->start(1);
        CsvImportFlow flow;
        flow.page = &m_page;
        flow.controller = &controller();
        flow.dialogs = &m_dialogs;
        flow.toast = [this](const QString& text) { m_flowToasts << text; };
        flow.documentsFolder = path(QStringLiteral("docs"));
        flow.sliceMs = sliceMs;
        QDir().mkpath(flow.documentsFolder);
        // A true result from runToEnd counts as a flow that did not finish.
        ASSERT_FALSE(runToEnd(runCsvImport(flow, (*m_registry)[QStringLiteral("item")])));
        delete poll;
        // A step still queued means that an expected dialog never showed up, which would otherwise
        // go unnoticed.
        EXPECT_TRUE(m_steps.isEmpty()) << "dialogs left unanswered: " << m_steps.size();
        // The page must be free again, or the next run on it would be turned away as a second
        // start.
        EXPECT_FALSE(isCsvImportRunning(&m_page));
    }

    // The result, the hint and the errors share one dialog class; having a text view is what marks
    // the errors dialog. Returns null when none is visible.
    CsvImportMessageDialog* errorsDialog() {
        for (auto* d : m_page.findChildren<CsvImportMessageDialog*>())
            if (d->isVisible() && d->textView()) return d;
        return nullptr;
    }
    // Ordered by id, so a newly inserted row with the highest id comes last.
    QStringList itemNames() {
        QStringList out;
        for (const SqlRow& r : exec().rawQuery(QStringLiteral("SELECT name FROM item ORDER BY id")))
            out << r.at(0).toText();
        return out;
    }

    QWidget m_page;
    OpenFileDialogs m_dialogs;
    QList<std::function<bool()>> m_steps;
    // Dialogs that a step has already answered, held by address only and never dereferenced.
    QSet<QObject*> m_done;
    QStringList m_flowToasts;
    QString m_resultText;
    QString m_hint;
};

TEST_F(RunCsvImportTest, FilesWithoutDataEndWithTheirMessageAndWriteNothing) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // The byte in the Windows-1251 message is an offset from 0: "id,name" and its line end take 0
    // to 7, "1," takes 8 and 9, and CF at 10 starts a two-byte UTF-8 sequence that F0 cannot
    // continue.
    const Case cases[] = {
        {"empty file", "", QStringLiteral("CSV is empty.")},
        {"byte order mark only", "\xEF\xBB\xBF", QStringLiteral("Header row not found.")},
        {"only line ends", "\r\n\r\n", QStringLiteral("Header row not found.")},
        {"blank headers", " , \n1,2", QStringLiteral("Header row not found.")},
        {"Windows-1251", "id,name\n1,\xCF\xF0\xE8\xE2\xE5\xF2",
         QStringLiteral("The file is not UTF-8 text (byte 10). Save it as CSV UTF-8 and import it again.")},
    };
    const QStringList before = itemNames();
    for (const Case& c : cases) {
        m_flowToasts.clear();
        runFlow(writeCsv(QStringLiteral("in.csv"), c.bytes));
        EXPECT_EQ(m_flowToasts, QStringList{c.message}) << c.name;
        EXPECT_TRUE(m_page.findChildren<CsvMappingDialog*>().isEmpty()) << c.name;
    }
    EXPECT_EQ(itemNames(), before);
    EXPECT_EQ(m_dialogs.extensions, (QStringList{QStringLiteral("csv"), QStringLiteral("txt")}));
}

// Covers a picker that gives no answer and one that gives an empty path; neither may raise a
// toast.
TEST_F(RunCsvImportTest, NoFileChosenEndsQuietly) {
    runFlow(std::nullopt);
    runFlow(QString());
    EXPECT_TRUE(m_flowToasts.isEmpty());
}

TEST_F(RunCsvImportTest, MappingDialogSplitsTheFirstLineByTheDetectedDelimiter) {
    struct Case {
        QByteArray header;
        QStringList headers;
    };
    // The first header has two semicolons against one comma, so it is split at semicolons and
    // "b,c" stays whole. With one of each, the comma wins and gives "a;b" and "c". The third drops
    // the byte order mark and the quotes, and its second line adds nothing to the headers.
    const Case cases[] = {
        {"a;b,c;d", {"a", "b,c", "d"}},
        {"a;b,c", {"a;b", "c"}},
        {"\xEF\xBB\xBF\"name\";code\r\nx;y", {"name", "code"}},
    };
    for (const Case& c : cases) {
        QStringList shown;
        then<CsvMappingDialog>([&](CsvMappingDialog& d) {
            QComboBox* combo = d.comboBoxes().front();
            // Entry 0 is the choice of no column, so the headers start at 1.
            for (int i = 1; i < combo->count(); ++i) shown << combo->itemText(i);
            d.cancelButton()->click();
        });
        runFlow(writeCsv(QStringLiteral("in.csv"), c.header));
        EXPECT_EQ(shown, c.headers) << c.header.constData();
        EXPECT_TRUE(m_flowToasts.isEmpty());
    }
}

TEST_F(RunCsvImportTest, SecondStartWhileAFlowRunsDoesNothing) {
    bool secondEnded = false;
    // The second start happens inside the step, while the first flow is still waiting for its
    // mapping dialog to be answered.
    then<CsvMappingDialog>([&](CsvMappingDialog& d) {
        EXPECT_TRUE(isCsvImportRunning(&m_page));
        CsvImportFlow second;
        second.page = &m_page;
        second.controller = &controller();
        second.dialogs = &m_dialogs;
        // The second flow has to end by itself, as no step is queued for it. The count of one file
        // request below shows that it stopped before asking for a file.
        secondEnded = !runToEnd(runCsvImport(second, (*m_registry)[QStringLiteral("item")]));
        d.cancelButton()->click();
    });
    runFlow(writeCsv(QStringLiteral("in.csv"), "name\nx\n"));
    EXPECT_TRUE(secondEnded);
    EXPECT_EQ(m_dialogs.calls, 1);
    EXPECT_TRUE(m_page.findChildren<CsvImportOptionsDialog*>().isEmpty());
}

TEST_F(RunCsvImportTest, ImportsRowsShowsTheResultAndLaterShowsTheHint) {
    // A BOM before a quoted first header, CR line ends, a blank line and a
    // line of delimiters only.
    const QString file =
        writeCsv(QStringLiteral("in.csv"), "\xEF\xBB\xBF\"ID\",TITLE,price\r1,Apple,4\r\r , \r,Plum,\"1,5\"\r");
    mapAsProposed();
    options();
    answerResult(0);
    runFlow(file);
    // Row "1,Apple,4" updates id 1 and the row with an empty id inserts Plum, so 1 + 1 = 2 rows
    // are queued for sync. The blank line and the line of delimiters do not count as skipped.
    EXPECT_EQ(m_resultText, QStringLiteral("Inserted: 1\nUpdated: 1\nUnchanged: 0\nSkipped: 0\nQueued for sync: 2\n\n"
                                           "It is recommended to refresh related fields and calculations."));
    EXPECT_EQ(m_hint, QStringLiteral("Refresh relations"));
    // Shows that TITLE and price were matched to their fields and that "4" was stored as a number.
    EXPECT_EQ(exec().rawQuery(QStringLiteral("SELECT price FROM item WHERE id = 1")).front().at(0), SqlValue(4.0));
    EXPECT_EQ(itemNames().last(), QStringLiteral("Plum"));
    EXPECT_TRUE(m_flowToasts.isEmpty());
    EXPECT_EQ(errorsDialog(), nullptr);
    EXPECT_TRUE(QDir(path(QString())).entryList({QStringLiteral("import_log_*")}).isEmpty());
    // The grid shows the new row.
    EXPECT_TRUE(shownIds().contains(8));
}

TEST_F(RunCsvImportTest, RefreshRunsTheRelationsRefreshAndReportsIt) {
    const QString file = writeCsv(QStringLiteral("in.csv"), "id,name\n1,Apple\n");
    mapAsProposed();
    options();
    // Chooses Refresh, so no hint follows and only one step is queued for the result.
    answerResult(1);
    int refreshed = 0;
    m_dialogs.path = file;
    // The flow is set up by hand because runFlow leaves refreshRelations unset, and this test
    // needs to count its calls.
    CsvImportFlow flow;
    flow.page = &m_page;
    flow.controller = &controller();
    flow.dialogs = &m_dialogs;
    flow.toast = [this](const QString& text) { m_flowToasts << text; };
    flow.refreshRelations = [&]() -> QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> {
        ++refreshed;
        DatabaseRelationsMaintenanceResult r;
        // The toast adds up the three kinds of change, 2 + 3 + 4 = 9, and names the errors
        // separately.
        r.autoFillUpdates = 2;
        r.ruleSteps = 3;
        r.repairedReferences = 4;
        r.errors = 1;
        co_return r;
    };
    auto* poll = new QTimer(&m_page);
    QObject::connect(poll, &QTimer::timeout, poll, [this] {
        if (!m_steps.isEmpty() && m_steps.front()()) m_steps.removeFirst();
    });
    poll->start(1);
    ASSERT_FALSE(runToEnd(runCsvImport(flow, (*m_registry)[QStringLiteral("item")])));
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(m_flowToasts, QStringList{QStringLiteral("Refresh completed. Changes: 9, errors: 1.")});
}

TEST_F(RunCsvImportTest, FailedRowsGoIntoTheLogBesideTheCsvElseIntoDocuments) {
    // The unique index makes one row fail: "Two" with code X1, which the file itself does not
    // repeat. One and Three go in, which gives three processed, two inserted and one skipped.
    exec().rawUpdate(QStringLiteral("CREATE UNIQUE INDEX item_code ON item(code)"));
    struct Case {
        const char* name;
        // The CSV's folder cannot take the log: it is gone by the time the
        // log is written (tests may run with rights that ignore modes).
        bool folderGone;
    };
    for (const Case& c : {Case{"CSV folder", false}, Case{"documents folder", true}}) {
        // The flag becomes 0 or 1 in the folder name, so each round has a folder of its own and
        // finds exactly one log in it or in the documents folder.
        const QString folder = path(QStringLiteral("csv_%1").arg(c.folderGone));
        const QString file =
            writeCsv(QStringLiteral("csv_%1/in.csv").arg(c.folderGone), "name,code\nOne,Z1\nTwo,X1\nThree,Z3\n");
        m_flowToasts.clear();
        mapAsProposed();
        options(CsvImportMode::insertOnly);
        if (c.folderGone) {
            // Removing the folder from within the result step places it after the CSV has been
            // read and before the log is written.
            then<CsvImportMessageDialog>([folder](CsvImportMessageDialog& d) {
                QDir(folder).removeRecursively();
                d.buttons().at(0)->click();
            });
            then<CsvImportMessageDialog>([](CsvImportMessageDialog& d) { d.buttons().front()->click(); });
        } else {
            answerResult(0);
        }
        runFlow(file);
        const QString expectedFolder = c.folderGone ? path(QStringLiteral("docs")) : folder;
        const QStringList logs = QDir(expectedFolder).entryList({QStringLiteral("import_log_item_*.txt")});
        ASSERT_EQ(logs.size(), 1) << c.name;
        const QString logPath = QDir(expectedFolder).filePath(logs.front());
        EXPECT_EQ(m_flowToasts, QStringList{QStringLiteral("Import log saved: ") + logPath}) << c.name;
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The log names the failed line as Row 3 because the header counts as row 1: One is row 2
        // and Two is row 3.
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Entity: item\nProcessed: 3\nInserted: 2\nUpdated: 0\n"
                                           "Unchanged: 0\nQueued for sync: 2\nSkipped: 1\n\nErrors:\nRow 3: ")))
            << text.toStdString();
        CsvImportMessageDialog* errors = errorsDialog();
        ASSERT_NE(errors, nullptr) << c.name;
        EXPECT_TRUE(errors->textView()->isReadOnly());
        EXPECT_TRUE(errors->textView()->toPlainText().startsWith(QStringLiteral("Row 3: ")));
        // The errors dialog has the same class as the result dialog. Left visible, it would be
        // picked up by the next round's result step.
        errors->buttons().front()->click();
        // Without this the second round would find Z1 and Z3 taken, and all three rows would break
        // the unique index.
        exec().rawUpdate(QStringLiteral("DELETE FROM item WHERE code IN ('Z1', 'Z3')"));
        // A dialog of the next round could be created at the address of a deleted one, and would
        // be skipped if that address were still in the set.
        m_done.clear();
    }
}

TEST_F(RunCsvImportTest, CancelRollsEverythingBackAndWritesNoLog) {
    QByteArray bytes = "name,code\n";
    // Enough rows to keep the import busy until the queued step can press Cancel on the progress
    // dialog.
    for (int i = 0; i < 20000; ++i) bytes += "n" + QByteArray::number(i) + ",\n";
    const QString file = writeCsv(QStringLiteral("big.csv"), bytes);
    mapAsProposed();
    options();
    then<LongJobProgressDialog>([](LongJobProgressDialog& d) { d.cancelButton()->click(); });
    const QStringList before = itemNames();
    // sync_log has to exist before its rows can be counted. Creating it here also keeps the count
    // before and after the run comparable.
    SyncLogStore(exec()).ensureSchema(false);
    const auto logSize = [this] {
        return exec().rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log")).front().at(0);
    };
    const SqlValue logBefore = logSize();
    runFlow(file, 0);
    EXPECT_EQ(m_flowToasts, QStringList{QStringLiteral("Import cancelled. Nothing was imported.")});
    EXPECT_EQ(itemNames(), before);
    // The queue for sync has to be rolled back together with the rows; otherwise it would announce
    // changes that the table does not hold.
    EXPECT_EQ(logSize(), logBefore);
}

TEST_F(RunCsvImportTest, WriteBlockRefusesTheImportWithItsReason) {
    // The block is plain data in app_meta: a flag set to 1 and a reason that the toast must end
    // with.
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT);"
                       "INSERT INTO app_meta VALUES ('cloud_db_name', 'shop'), ('cloud_write_blocked', "
                       "'1'), ('cloud_write_block_reason', 'Migration running')"));
    const QString file = writeCsv(QStringLiteral("in.csv"), "name\nNew\n");
    // Both dialogs are still answered, and runFlow checks that they were, so the refusal comes
    // after the options and not at the start.
    mapAsProposed();
    options();
    const QStringList before = itemNames();
    runFlow(file);
    ASSERT_EQ(m_flowToasts.size(), 1);
    EXPECT_TRUE(m_flowToasts.front().startsWith(QStringLiteral("Import failed: ")));
    EXPECT_TRUE(m_flowToasts.front().endsWith(QStringLiteral("Migration running")));
    EXPECT_EQ(itemNames(), before);
}

// A header or a row past the reader's limits ends the flow with the line
// named and nothing imported; a header too wide for a table never reaches
// the mapping dialog.
TEST_F(RunCsvImportTest, AHeaderOrRowPastTheLimitsIsRefusedWithItsLineAndNothingIsImported) {
    QByteArray wideHeader;
    for (int i = 0; i < 100'000; ++i) wideHeader += (i ? ",c" : "c") + QByteArray::number(i);
    const QByteArray wideRow = "name\nok\n" + QByteArray(4100, ',') + "\n";
    // The quote is never closed, so the cell runs to the end of the file: 1100 KB against the
    // limit of 1024 KB.
    const QByteArray longCell = "name\nok\n\"" + QByteArray(1100 * 1024, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        bool mapped;  // the header passed: mapping and options are answered
        QString message;
    };
    const Case cases[] = {
        {"header of 10^5 columns", wideHeader + "\nx\n", false,
         QStringLiteral("Line 1: more than 2000 columns, more than a table can hold. The file was not imported.")},
        {"data row of 4101 columns", wideRow, true,
         QStringLiteral("Line 3: more than 2000 columns, more than a table can hold. The file was not imported.")},
        {"stray quote running to the end", longCell, true,
         QStringLiteral("Line 3: a cell is larger than 1024 KB. The file was not imported.")},
    };
    const QStringList before = itemNames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_flowToasts.clear();
        // Steps are queued only for a header that passes. For the refused one they would stay in
        // the queue and fail the check in runFlow.
        if (c.mapped) {
            mapAsProposed();
            options();
        }
        const int mappingBefore = m_page.findChildren<CsvMappingDialog*>().size();
        runFlow(writeCsv(QStringLiteral("in.csv"), c.bytes));
        EXPECT_EQ(m_flowToasts, QStringList{c.message});
        if (!c.mapped) {
            EXPECT_EQ(m_page.findChildren<CsvMappingDialog*>().size(), mappingBefore);
        }
        EXPECT_EQ(itemNames(), before);
    }
}

TEST_F(RunCsvImportTest, AHeaderAsWideAsATableOpensTheMappingOverOneListOfColumns) {
    QByteArray header = "name";
    // "name" plus c1 to c1999 makes 2000 columns, the widest header that is still accepted.
    for (int i = 1; i < 2000; ++i) header += ",c" + QByteArray::number(i);
    QList<QComboBox*> combos;
    int entries = 0;
    then<CsvMappingDialog>([&](CsvMappingDialog& d) {
        combos = d.comboBoxes();
        entries = combos.front()->count();
        // The lists must share one model object, so the 2000 headers are not copied for each
        // field.
        for (QComboBox* combo : combos) EXPECT_EQ(combo->model(), combos.front()->model());
        d.cancelButton()->click();
    });
    runFlow(writeCsv(QStringLiteral("in.csv"), header + "\nx\n"));
    // 2000 headers plus the entry for no column.
    EXPECT_EQ(entries, 2001);
    // With a single list the comparison of models above would prove nothing.
    EXPECT_GT(combos.size(), 1);
    EXPECT_TRUE(m_flowToasts.isEmpty());
}

TEST(CsvMappingDialogTest, PreselectsByNameThenLabelAndTheLaterOfEqualHeaders) {
    EntityMeta meta;
    auto add = [&](const char* name, const char* label) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.label = QString::fromUtf8(label);
        meta.fields.append(f);
    };
    add("id", "ID");
    add("name", "Title");
    // A label outside ASCII shows that matching ignores case there too: the header "ГОРОД" finds
    // "Город".
    add("city", "Город");
    add("code", "Code");
    struct Case {
        QStringList headers;
        QList<int> expected;
    };
    // Each expected list follows the fields id, name, city and code, and holds the column found
    // for each, or -1. " Id " matches after trimming and without regard to case. With "Title" and
    // "name" both present, the field name wins over the label and gives column 1. Of the equal
    // headers "code" and "Code" the later one is taken, column 1.
    const Case cases[] = {
        {{"NAME", " Id "}, {1, 0, -1, -1}},
        {{"title", "ГОРОД", "x"}, {-1, 0, 1, -1}},
        {{"code", "Code"}, {-1, -1, -1, 1}},
        {{"Title", "name"}, {-1, 1, -1, -1}},
        {{}, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvMappingDialog::preselect(meta, c.headers), c.expected)
            << c.headers.join(QLatin1Char('|')).toStdString();

    CsvMappingDialog dialog(meta, {"code", "Title"});
    EXPECT_EQ(dialog.comboBoxes().at(1)->currentText(), QStringLiteral("Title"));
    EXPECT_EQ(dialog.comboBoxes().at(0)->currentText(), QStringLiteral("—"));
    // Entry 1 is the first header, so city now reads column 0, one less than the list index. The
    // code field keeps the same column, so two fields may share one.
    dialog.comboBoxes().at(2)->setCurrentIndex(1);
    // The id list stands at "—", and such a field is left out of the mapping altogether.
    EXPECT_EQ(
        dialog.mapping(),
        (CsvImportMapping{{QStringLiteral("name"), 1}, {QStringLiteral("city"), 0}, {QStringLiteral("code"), 0}}));
}

// The COMMIT runs on a worker; when it fails, the failure is shown and
// nothing of the import stays.
TEST_F(RunCsvImportTest, AFailedCommitSaysSoAndImportsNothing) {
    QByteArray bytes = "name,code\n";
    for (int i = 0; i < 2000; ++i) bytes += "n" + QByteArray::number(i) + ",\n";
    const QString file = writeCsv(QStringLiteral("big.csv"), bytes);
    mapAsProposed();
    options();
    const QStringList before = itemNames();
    SyncLogStore(exec()).ensureSchema(false);
    const auto logSize = [this] {
        return exec().rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log")).front().at(0);
    };
    // Taken before the hook is set, as the state that the failed import must leave behind.
    const SqlValue logBefore = logSize();
    // Turns a COMMIT run off this thread (the import's) into a rollback, as
    // SQLite reports a refused commit; commits on this thread go through.
    sqlite3* handle = db().connection()->handle();
    // The hook is a plain function pointer and cannot capture, so the thread id travels through
    // its void pointer argument.
    const Qt::HANDLE thisThread = QThread::currentThreadId();
    sqlite3_commit_hook(
        handle, [](void* owner) { return QThread::currentThreadId() != static_cast<Qt::HANDLE>(owner) ? 1 : 0; },
        thisThread);
    runFlow(file);
    // Removed before the checks, so that later commits on this connection no longer pass through
    // it.
    sqlite3_commit_hook(handle, nullptr, nullptr);
    ASSERT_EQ(m_flowToasts.size(), 1);
    EXPECT_TRUE(m_flowToasts.front().startsWith(QStringLiteral("Import failed: ")))
        << m_flowToasts.front().toStdString();
    EXPECT_EQ(itemNames(), before);
    EXPECT_EQ(logSize(), logBefore);
    // A refused commit must not leave the connection inside an open transaction, where later
    // writes would join it.
    EXPECT_FALSE(db().connection()->inTransaction());
}
