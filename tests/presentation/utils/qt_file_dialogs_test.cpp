/*
 * Drives QFileDialog windows opened by QtFileDialogs as a user would, with keys typed into them. A
 * test starts a pick as a coroutine whose outcome goes into an Answer, then calls answer(), which
 * finds the window, notes its start folder, chooses or cancels, and waits for the coroutine to
 * finish. One QtFileDialogs object serves all steps, so each step depends on the folders chosen
 * before it and their order matters.
 */
#include "presentation/utils/qt_file_dialogs.h"

#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QtFileDialogsTest : public TempDirTest {
protected:
    struct Answer {
        // Tells a task that still runs from one that ended without a path, as a cancelled one
        // does.
        bool done = false;
        std::optional<QString> path;
    };

    // The answer is held by reference and written after the dialog closes, so it must outlive the
    // task returned here.
    static QCoro::Task<> collect(QCoro::Task<std::optional<QString>> task, Answer& answer) {
        answer.path = co_await std::move(task);
        answer.done = true;
    }
    static QCoro::Task<> collectSave(QCoro::Task<FileDialogs::SaveAnswer> task, Answer& answer) {
        const FileDialogs::SaveAnswer saved = co_await std::move(task);
        // An answer of another kind leaves the path empty, as a cancelled open does.
        if (saved.kind == FileDialogs::SaveAnswer::Kind::chosen) answer.path = saved.path;
        answer.done = true;
    }

    static QFileDialog* shownDialog() {
        QFileDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // A closed dialog can still be among the top-level widgets, so only a visible one
                // counts.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
                return found != nullptr;
            },
            kWaitGuardMs);
        // Null when no dialog appeared within the guard time.
        return found;
    }

    // Waits for the dialog, notes the folder it starts in, then chooses
    // `file` (a path) or, when empty, cancels with Escape.
    QString answer(const QString& file, Answer& result) {
        QFileDialog* dialog = shownDialog();
        EXPECT_TRUE(dialog);
        // An ASSERT needs a function that returns void, so the missing dialog is reported by
        // EXPECT and left by hand.
        if (!dialog) return {};
        // Read before setDirectory() below moves the dialog to another folder.
        const QString start = QDir(dialog->directory()).absolutePath();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(name);
        if (file.isEmpty() || !name) {
            // Also taken when the name box is missing, so that the dialog closes and the task can
            // end.
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // As a user does: in the dialog's window, the folder the dialog
            // shows, the file's name typed into the name box.
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            dialog->setDirectory(QFileInfo(file).path());
            name->setFocus(Qt::MouseFocusReason);
            // Selects the name already in the box, such as the suggested Orders.csv, so that the
            // typed one replaces it.
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QFileInfo(file).fileName());
            QTest::keyClick(name, Qt::Key_Return);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.done; }, kWaitGuardMs));
        return start;
    }

    QString folder(const QString& name) {
        const QString p = path(name);
        QDir().mkpath(p);
        // The same absolute form as the start folder from answer(), so the two compare as text.
        return QDir(p).absolutePath();
    }
};

// Each dialog starts where the last file of its kind was chosen, else in the
// documents folder; a cancelled dialog changes nothing.
TEST_F(QtFileDialogsTest, DialogsStartInTheLastFolderOfTheirKindElseInTheDocuments) {
    const QString docs = folder(QStringLiteral("docs"));
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    ASSERT_TRUE(QFile(a + QStringLiteral("/in.csv")).open(QIODevice::WriteOnly));
    QtFileDialogs dialogs([docs] { return docs; });
    const QStringList csv{QStringLiteral("csv"), QStringLiteral("txt")};

    struct Step {
        const char* what;
        std::function<QCoro::Task<>(Answer&)> open;
        QString choose;
        QString expectedStart;
    };
    // The CSV folder goes from docs to a after the first import, stays a through the cancelled
    // one, and becomes b after the export, where the last import starts. Import and export of CSV
    // thus share one folder, while the ZIP export, with no earlier choice of its kind, starts in
    // docs.
    const Step steps[] = {
        {"first CSV import",
         [&](Answer& r) { return collect(dialogs.pickOpenFile(nullptr, QStringLiteral("CSV"), csv), r); },
         a + QStringLiteral("/in.csv"), docs},
        {"second CSV import, cancelled",
         [&](Answer& r) { return collect(dialogs.pickOpenFile(nullptr, QStringLiteral("CSV"), csv), r); }, QString(),
         a},
        {"CSV export",
         [&](Answer& r) { return collectSave(dialogs.pickSavePath(nullptr, QStringLiteral("Orders.csv")), r); },
         b + QStringLiteral("/Orders.csv"), a},
        {"ZIP export",
         [&](Answer& r) {
             return collectSave(dialogs.pickSavePathOfType(nullptr, QStringLiteral("Shop_csv.zip"),
                                                           QStringLiteral("ZIP"), {QStringLiteral("zip")}),
                                r);
         },
         QString(), docs},
        {"CSV import after the export",
         [&](Answer& r) { return collect(dialogs.pickOpenFile(nullptr, QStringLiteral("CSV"), csv), r); }, QString(),
         b},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Declared before the task, so it is destroyed after it.
        Answer result;
        QCoro::Task<> running = step.open(result);
        EXPECT_EQ(answer(step.choose, result), step.expectedStart);
        if (step.choose.isEmpty()) {
            EXPECT_FALSE(result.path);
        } else {
            EXPECT_EQ(result.path, step.choose);
        }
    }

    // A remembered folder that is gone sends the next dialog to the documents.
    ASSERT_TRUE(QDir(b).removeRecursively());
    Answer result;
    QCoro::Task<> running = collect(dialogs.pickOpenFile(nullptr, QStringLiteral("CSV"), csv), result);
    EXPECT_EQ(answer(QString(), result), docs);
}

}  // namespace
