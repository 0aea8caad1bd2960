/*
 * Exercises the dialog that changes fields of all the records shown in the browser at once, from
 * choosing values through preview and confirmation to the written rows, the sync log and the
 * messages. A test prepares the registry and rows, loads the browser, opens the dialog, sets
 * drafts through its cards and then clicks Preview or Update. The order matters: the dialog takes
 * its records from the loaded rows, so loading has to be finished before it opens. Opening is a
 * coroutine that ends when the dialog closes, so the fixture keeps its task until then. Long
 * updates are watched by a timer that acts when the progress text reaches a given count.
 */
#include "application/db/write_job_gate.h"
#include "data/repositories/sync_log_store.h"
#include "presentation/features/bulk_update/bulk_update_dialog.h"
#include "presentation/features/bulk_update/field_draft.h"
#include "presentation/features/bulk_update/field_draft_card.h"
#include "presentation/features/bulk_update/preview_table.h"
#include "presentation/features/bulk_update/show_bulk_update_dialog.h"
#include "presentation/features/entity_browser/entity_browser_fixture.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/long_job_progress_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A write of the browser's owner that waits for the write gate.
QCoro::Task<> writeWhenFree(QObject& owner, Sqlite3Executor& exec, bool* done) {
    // Suspends here while a job holds the gate; the update below then runs after the job has let
    // go of it. The executor and the flag are used after the wait, so both must outlive it.
    co_await WriteJobGate::of(owner).whenFree();
    exec.rawUpdate(QStringLiteral("UPDATE item SET code = 'after' WHERE id = 4"));
    *done = true;
}

}  // namespace

// The items of the browser fixture behind a real window with a messenger;
// "code" is a date field here.
class BulkUpdateDialogTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        EntityBrowserTest::SetUp();
        (*m_registry)[QStringLiteral("item")].fields[2].type = FieldType::Date;
        // Labels differ from the column names, so the tests can tell which of the two a text
        // shows: messages and headings must say CITY_ID, not city_id.
        for (FieldMeta& f : (*m_registry)[QStringLiteral("item")].fields) f.label = f.name.toUpper();
        // The update logs the records it changes and logged() counts them, so the log table has to
        // be there from the start.
        SyncLogStore(exec()).ensureSchema();
        m_window.resize(1100, 760);
        m_window.show();
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
    }
    void TearDown() override {
        // The dialog works on the controller, so it is closed and deleted before the base fixture
        // takes its own parts down.
        closeDialog();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_opening.reset();
        EntityBrowserTest::TearDown();
    }

    // Closes the dialog (its opening completes) and lets it go.
    void closeDialog() {
        // Messages of one case are removed so that the next case in a loop cannot find them and
        // pass on an old text.
        for (SnackBarView* view : m_window.findChildren<SnackBarView*>()) delete view;
        if (m_dialog && !m_dialog->isClosed()) m_dialog->reject();
        // The opening ends once the dialog's closing has been delivered.
        EXPECT_TRUE(spinUntil([&] { return !m_opening || m_opening->isReady(); }));
        // Qt does not run deleteLater for ordinary event processing at the same loop level, so the
        // deferred deletions are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_opening.reset();
    }
    // A dialog that has already been deleted counts as closed, because the QPointer is null by
    // then.
    bool closed() const { return !m_dialog || m_dialog->isClosed(); }

    // `count` more items, ids from 8 on.
    void addItems(int count) {
        // The numbers run from 8 up to 7 + count, so addItems(23) makes ids 8 to 30 and, with the
        // seven of the fixture, 30 rows. The price equals the id. The first number is produced
        // before the limit is tested, so count must be at least 1.
        exec().rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 8 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                        "INSERT INTO item(id, name, price) SELECT i, 'item ' || i, i FROM n"),
                         {SqlValue(7 + count)});
    }
    void loadBrowser() {
        init();
        // The rows are read in the background, and a dialog opened too early would not get them.
        ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
    }
    BulkUpdateDialog& open() {
        // The coroutine runs up to its first wait within this call, so the dialog can be looked up
        // right after it. The task stays unfinished as long as the dialog is open.
        m_opening.emplace(showBulkUpdateDialog(&m_window, controller()));
        m_dialog = nullptr;
        for (BulkUpdateDialog* d : m_window.findChildren<BulkUpdateDialog*>())
            if (!d->isClosed()) m_dialog = d;
        EXPECT_TRUE(m_dialog);
        return *m_dialog;
    }
    FieldDraftCard* card(const QString& field) {
        for (FieldDraftCard* c : m_dialog->cards())
            if (c->objectName() == QStringLiteral("fieldDraftCard_") + field) return c;
        ADD_FAILURE() << "no card " << field.toStdString();
        return nullptr;
    }
    void choose(const QString& field, BulkFieldMode mode) {
        // Relies on the entries of the mode box standing in the same order as the values of
        // BulkFieldMode.
        card(field)->modeBox()->setCurrentIndex(static_cast<int>(mode));
    }
    void typeConstant(const QString& field, const QString& text) {
        // The mode is chosen first, as it decides whether the typed constant counts. The text then
        // goes in key by key, as from a user.
        choose(field, BulkFieldMode::Constant);
        QTest::keyClicks(card(field)->constantLine(), text);
    }
    void typeExpression(const QString& field, const QString& text) {
        choose(field, BulkFieldMode::Computed);
        card(field)->expressionEdit()->setPlainText(text);
    }
    // Clicks Update and answers the confirmation; false when none came.
    bool update(bool yes = true) {
        bool asked = false;
        // Queued before the click, since the click may not return while the confirmation is open;
        // the timer fires in whichever event loop runs next.
        QTimer::singleShot(0, &m_window, [&, yes] {
            auto* box = m_dialog ? m_dialog->findChild<QMessageBox*>(QStringLiteral("bulkUpdateConfirm")) : nullptr;
            if (!box) return;
            asked = true;
            EXPECT_EQ(box->text(), QStringLiteral("Update %1 records in table \"Items\"?").arg(m_dialog->ids().size()));
            QTest::mouseClick(box->findChild<QPushButton*>(yes ? QStringLiteral("bulkUpdateConfirmUpdate")
                                                               : QStringLiteral("bulkUpdateConfirmCancel")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(m_dialog->updateButton(), Qt::LeftButton);
        // An invalid draft brings no confirmation, so the wait is kept to 200 ms. The result says
        // that the question was asked, not that the update succeeded: a failing expression also
        // gives true.
        if (!spinUntil([&] { return asked; }, 200)) return false;
        // Waits for the job itself to end, with the dialog possibly closed and deleted on the way.
        EXPECT_TRUE(spinUntil([&] { return !m_dialog || !m_dialog->isBusy(); }));
        return true;
    }
    QStringList snackTexts() const {
        QStringList out;
        for (const SnackBarView* view : m_window.findChildren<SnackBarView*>()) out << view->bar().text;
        return out;
    }
    SqlValue itemValue(qint64 id, const char* column) {
        // A column name cannot be bound as a parameter, so it is put into the text, while the id
        // is bound.
        return scalar(QStringLiteral("SELECT ") + QLatin1String(column) + QStringLiteral(" FROM item WHERE id = ?"),
                      {SqlValue(id)});
    }
    // Gives -1 when the count cannot be read as an integer, which no real count can equal.
    qint64 logged() { return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log")).toInteger().value_or(-1); }

    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
    // Becomes null by itself when the dialog is deleted, which closed() and the waits depend on.
    QPointer<BulkUpdateDialog> m_dialog;
    // Set while an opening is under way; closeDialog() waits for it to finish before letting it
    // go.
    std::optional<QCoro::Task<>> m_opening;
};

TEST_F(BulkUpdateDialogTest, OpensOnTheVisibleRowsWithOneCardPerEditableField) {
    (*m_registry)[QStringLiteral("item")].fields[1].isReadonly = true;
    loadBrowser();
    BulkUpdateDialog& dialog = open();
    EXPECT_EQ(dialog.ids().size(), 7);
    QStringList names;
    // A star marks the drafts that are lookups, so one list checks names, order and kind together.
    for (const auto& draft : dialog.drafts())
        names << draft->field.name + (draft->isLookup ? QStringLiteral("*") : QString());
    // Not the key, not the read-only name; the hidden note is editable.
    EXPECT_EQ(names, (QStringList{"code", "city_id*", "price", "note"}));
    EXPECT_EQ(dialog.badge()->text(), QStringLiteral("Selected: 7"));
    EXPECT_EQ(dialog.headerLine()->text(),
              QStringLiteral("Table: Items. All visible records in the current selection will be updated."));
    EXPECT_EQ(dialog.footerText()->toolTip(), QStringLiteral("No changes selected."));
    EXPECT_FALSE(dialog.previewButton()->isEnabled());
    EXPECT_FALSE(dialog.updateButton()->isEnabled());
    EXPECT_FALSE(dialog.isCompact());
    // Price is set before city_id, yet the footer names CITY_ID first: it follows the order of the
    // fields, not that of the choices.
    choose(QStringLiteral("price"), BulkFieldMode::Clear);
    choose(QStringLiteral("city_id"), BulkFieldMode::Constant);
    EXPECT_EQ(dialog.footerText()->toolTip(), QStringLiteral("Fields will be changed: CITY_ID, PRICE"));
    EXPECT_EQ(card(QStringLiteral("city_id"))->constantLine()->placeholderText(),
              QStringLiteral("Enter related record ID"));
    // The constant for city_id is still empty here. Update is enabled as soon as a mode is chosen,
    // and the value is checked when Preview or Update is clicked.
    EXPECT_TRUE(dialog.updateButton()->isEnabled());
}

// Whole numbers may have blanks around them and may be hexadecimal: -0x1f is -(16 + 15) = -31.
// Real numbers take a decimal comma, so 4,5 becomes 4.5, but a second comma is refused. Text keeps
// its blanks, and a date field stores what was typed, even "tomorrow".
TEST_F(BulkUpdateDialogTest, ConstantsAreValidatedOnUpdateAndWrittenAsTyped) {
    struct Case {
        const char* field;
        const char* typed;
        std::optional<SqlValue> stored;  // none: refused with the error below
        const char* error;
    };
    const Case cases[] = {
        {"city_id", " 42 ", SqlValue(42), ""},
        {"city_id", "-0x1f", SqlValue(-31), ""},
        {"price", "4,5", SqlValue(4.5), ""},
        {"name", "  ", SqlValue(QStringLiteral("  ")), ""},
        {"code", "tomorrow", SqlValue(QStringLiteral("tomorrow")), ""},
        {"city_id", "abc", std::nullopt, "CITY_ID: Expected integer"},
        {"city_id", "4.5", std::nullopt, "CITY_ID: Expected integer"},
        {"price", "", std::nullopt, "PRICE: Expected number"},
        {"price", "1,2,3", std::nullopt, "PRICE: Expected number"},
    };
    loadBrowser();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <" + c.typed + ">");
        // Puts the first record back, so a value left by an earlier case cannot pass for the one
        // expected now.
        exec().rawUpdate(
            QStringLiteral("UPDATE item SET name = 'Apple', code = 'X1', city_id = 1, price = 3.5 WHERE id = 1"));
        const qint64 logBefore = logged();
        BulkUpdateDialog& dialog = open();
        typeConstant(QLatin1String(c.field), QString::fromUtf8(c.typed));
        if (c.stored) {
            ASSERT_TRUE(update());
            EXPECT_TRUE(closed());
            EXPECT_EQ(itemValue(1, c.field), *c.stored);
            // One log entry is written for each of the seven records, though the test compares the
            // stored value in the first one alone.
            EXPECT_EQ(logged(), logBefore + 7);
            EXPECT_TRUE(snackTexts().contains(QStringLiteral("Updated 7 records.")));
        } else {
            QTest::mouseClick(dialog.previewButton(), Qt::LeftButton);
            EXPECT_TRUE(snackTexts().contains(QString::fromUtf8(c.error))) << snackTexts().join('|').toStdString();
            // Validation comes before the question, so a refused constant never reaches the
            // confirmation, the log or the preview.
            EXPECT_FALSE(update()) << "no confirmation for an invalid draft";
            EXPECT_FALSE(dialog.isClosed());
            EXPECT_TRUE(dialog.previewById().isEmpty());
            EXPECT_EQ(logged(), logBefore);
        }
        closeDialog();
    }
}

TEST_F(BulkUpdateDialogTest, EmptyGridShowsNothingToUpdate) {
    loadBrowser();
    controller().setSearchText(QStringLiteral("no such item anywhere"));
    // Both conditions are needed: the rows have to be gone and the search has to be finished, or
    // the dialog might open on a state in between.
    ASSERT_TRUE(spinUntil([&] { return controller().state().rows.empty() && !controller().state().loadingRows; }));
    BulkUpdateDialog& dialog = open();
    // With a change chosen, the missing records are the one reason left for Update to stay
    // disabled.
    choose(QStringLiteral("price"), BulkFieldMode::Clear);
    EXPECT_EQ(dialog.badge()->text(), QStringLiteral("Selected: 0"));
    EXPECT_EQ(dialog.stateText()->text(), QStringLiteral("Current selection is empty."));
    EXPECT_EQ(dialog.previewTable()->currentWidget(), dialog.previewTable()->emptyLabel());
    EXPECT_EQ(dialog.previewTable()->emptyLabel()->text(), QStringLiteral("No rows for preview"));
    EXPECT_FALSE(dialog.updateButton()->isEnabled());
}

TEST_F(BulkUpdateDialogTest, TableWithOnlyReadOnlyFieldsOffersNoChange) {
    // Each field but the key is made read-only. The key stays editable in the registry and still
    // gets no card.
    for (FieldMeta& f : (*m_registry)[QStringLiteral("item")].fields) f.isReadonly = f.name != QStringLiteral("id");
    loadBrowser();
    BulkUpdateDialog& dialog = open();
    EXPECT_TRUE(dialog.cards().isEmpty());
    EXPECT_EQ(dialog.footerText()->toolTip(), QStringLiteral("No changes selected."));
    EXPECT_FALSE(dialog.previewButton()->isEnabled());
    EXPECT_FALSE(dialog.updateButton()->isEnabled());
}

TEST_F(BulkUpdateDialogTest, PreviewOfThirtyRowsAndTheStaleHint) {
    addItems(23);
    loadBrowser();
    BulkUpdateDialog& dialog = open();
    // Seven records of the fixture plus 23 added ones. All 30 would be updated, while the preview
    // is limited to the first 12.
    ASSERT_EQ(dialog.ids().size(), 30);
    EXPECT_EQ(dialog.stateText()->text(), QStringLiteral("First 12 records of 30 are shown."));
    EXPECT_EQ(dialog.hintText()->toolTip(), QStringLiteral("First choose fields to change."));
    typeExpression(QStringLiteral("price"), QStringLiteral("coalesce(\"price\", 0) + 1"));
    EXPECT_EQ(dialog.hintText()->toolTip(), QStringLiteral("Changes are not calculated yet. Press Preview."));
    QTest::mouseClick(dialog.previewButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isPreviewDirty());
    EXPECT_EQ(dialog.stateText()->text(), QStringLiteral("Current and new values are shown for the first 12 records."));
    EXPECT_EQ(dialog.hintText()->toolTip(),
              QStringLiteral("Preview is calculated from sample rows of this selection."));
    QTableWidget* table = dialog.previewTable()->table();
    ASSERT_EQ(table->rowCount(), 12);
    // The record's name comes first, then one column for each field to be changed, here the price.
    ASSERT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("NAME"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("PRICE"));
    EXPECT_EQ(table->columnWidth(0), 160);
    EXPECT_EQ(table->columnWidth(1), 180);
    EXPECT_EQ(dialog.previewTable()->cellText(0, 0), QStringLiteral("Apple"));
    // A changed cell holds the current value, a line break and the new value: coalesce(3.5, 0) + 1
    // = 4.5.
    EXPECT_EQ(dialog.previewTable()->cellText(0, 1), QStringLiteral("3.5\n4.5"));
    EXPECT_TRUE(dialog.previewTable()->cellDiffers(0, 1));
    EXPECT_EQ(itemValue(1, "price"), SqlValue(3.5)) << "the preview writes nothing";

    // Any further change of the drafts makes the preview stale. The hint and the state text go
    // back to those of an uncalculated preview, while the calculated cells remain.
    choose(QStringLiteral("note"), BulkFieldMode::Clear);
    EXPECT_EQ(dialog.hintText()->toolTip(), QStringLiteral("Changes are not calculated yet. Press Preview."));
    EXPECT_EQ(dialog.stateText()->text(), QStringLiteral("First 12 records of 30 are shown."));
    EXPECT_EQ(dialog.previewTable()->cellText(0, 1), QStringLiteral("3.5\n4.5")) << "the last values stay";
}

TEST_F(BulkUpdateDialogTest, RecordsRefusedByRulesKeepTheirValuesAndAreCounted) {
    addItems(3);
    // The rule blocks ids 2 and 9. With ids 1 to 10 in the table, that leaves 10 - 2 = 8 records
    // to be updated.
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, entity_key TEXT, scope TEXT, excluded_fields TEXT, "
        "when_expr TEXT, message TEXT, enabled INTEGER, sort_order INTEGER);"
        "INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) VALUES "
        "('item', 'record', '{t}.\"id\" IN (2, 9)', 'locked', 1)"));
    loadBrowser();
    open();
    typeConstant(QStringLiteral("name"), QStringLiteral("renamed"));
    ASSERT_TRUE(update());
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Updated 8 of 10. Blocked by rules: 2.")))
        << snackTexts().join('|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id) FROM item WHERE name <> 'renamed'")), SqlValue("2,9"));
    // The browser reads its rows again in the background after the update, so the new names have
    // to be waited for.
    EXPECT_TRUE(spinUntil([&] {
        const RecordRows& rows = controller().state().rows;
        return rows.size() == 10 && rows.value(0, rows.columnIndex(QStringLiteral("name"))) == SqlValue("renamed");
    })) << "the browser shows the written rows";
}

// In the first case t.b stands inside a quoted text and must stay as it is, giving Applet.b, while
// t. and {t}. outside quotes refer to the row. The last case is not one expression but goes on
// after a comma with something like a second assignment; it is refused, and the price must still
// be 3.5.
TEST_F(BulkUpdateDialogTest, ComputedValuesThroughTheDialog) {
    struct Case {
        const char* expression;
        const char* previewed;  // empty: refused
    };
    const Case cases[] = {
        {"{t}.\"name\" || 't.b'", "Applet.b"},
        {"upper(t.\"name\")", "APPLE"},
        {"t.nope || 1", ""},
        {"0, \"price\" = 1", ""},
    };
    loadBrowser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        exec().rawUpdate(QStringLiteral("UPDATE item SET note = NULL, price = 3.5 WHERE id = 1"));
        exec().rawUpdate(QStringLiteral("UPDATE item SET note = NULL"));
        const qint64 logBefore = logged();
        BulkUpdateDialog& dialog = open();
        typeExpression(QStringLiteral("note"), QString::fromUtf8(c.expression));
        QTest::mouseClick(dialog.previewButton(), Qt::LeftButton);
        if (*c.previewed) {
            // The note is NULL, so the line of the current value is empty and the cell begins with
            // the line break.
            EXPECT_EQ(dialog.previewTable()->cellText(0, 1), QStringLiteral("\n") + QLatin1String(c.previewed));
            ASSERT_TRUE(update());
            EXPECT_EQ(itemValue(1, "note"), SqlValue(QString::fromUtf8(c.previewed)));
        } else {
            const QStringList texts = snackTexts();
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Preview calculation failed: Invalid SQL expression: ")))
                << texts.last().toStdString();
            // Unlike a constant, an expression is not checked before the confirmation. The
            // question is asked and answered, and the failure shows when the job runs.
            ASSERT_TRUE(update());
            EXPECT_TRUE(snackTexts().last().startsWith(QStringLiteral("Bulk update failed: Invalid SQL expression: ")))
                << snackTexts().last().toStdString();
            EXPECT_FALSE(dialog.isClosed());
            // The drafts here are name, code, city_id, price and note, so index 4 is the note.
            EXPECT_EQ(dialog.drafts()[4]->expression, QString::fromUtf8(c.expression)) << "every draft stays";
            EXPECT_TRUE(dialog.updateButton()->isEnabled());
            EXPECT_EQ(logged(), logBefore);
            EXPECT_EQ(itemValue(1, "price"), SqlValue(3.5));
            EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE note IS NOT NULL")), SqlValue(0));
        }
        closeDialog();
    }
}

// Cancel after the first chunk: everything rolled back, the form's pending
// edit (committed before the job) kept, and a write that waited for the job
// runs after the rollback.
TEST_F(BulkUpdateDialogTest, CancelAfterTheFirstChunkChangesNothing) {
    // Makes 7 + 1993 = 2000 records, enough for the job to report progress several times before it
    // ends.
    addItems(1993);
    loadBrowser();
    bool formCommitted = false;
    // Stands in for an open form with an unsaved edit. The dialog has to run it before its own job
    // begins, so that the edit is not part of what is rolled back.
    controller().setFormCommitHook([&]() -> QCoro::Task<> {
        exec().rawUpdate(QStringLiteral("UPDATE item SET code = 'typed' WHERE id = 3"));
        formCommitted = true;
        co_return;
    });
    BulkUpdateDialog& dialog = open();
    // Short slices bring the job back to the event loop often, which gives the watcher its chance
    // to see the progress text.
    dialog.setJobSliceMs(1);
    typeConstant(QStringLiteral("name"), QStringLiteral("bulk"));
    typeExpression(QStringLiteral("price"), QStringLiteral("price * 2"));
    const SqlValue sumBefore = scalar(QStringLiteral("SELECT SUM(price) FROM item"));
    const qint64 logBefore = logged();
    bool waitedWrite = false;
    std::optional<QCoro::Task<>> waiter;
    QStringList progress;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* job = dialog.findChild<LongJobProgressDialog*>();
        // After the cancel has been requested the watcher does nothing more, so the waiting write
        // is started and Cancel is clicked just once.
        if (!job || !job->isVisible() || job->isCancelRequested()) return;
        progress << job->textLabel()->text();
        if (job->textLabel()->text() == QStringLiteral("Updating records: 400 of 2000")) {
            // The gate must be held at this moment; otherwise the write below would run at once
            // and the test would prove nothing about waiting.
            EXPECT_TRUE(WriteJobGate::of(controller()).isHeld());
            // Kept in a variable of the test and not of this callback, so the task is still there
            // when the job ends.
            waiter.emplace(writeWhenFree(controller(), exec(), &waitedWrite));
            QTest::mouseClick(job->cancelButton(), Qt::LeftButton);
        }
    });
    // An interval of 0 fires on each pass of the event loop, so the short-lived progress text is
    // not missed.
    watcher.start(0);
    ASSERT_TRUE(update());
    watcher.stop();
    EXPECT_TRUE(formCommitted);
    EXPECT_TRUE(progress.contains(QStringLiteral("Updating records: 400 of 2000"))) << progress.join('|').toStdString();
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Bulk update cancelled: nothing was changed.")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE name = 'bulk'")), SqlValue(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(price) FROM item")), sumBefore);
    EXPECT_EQ(logged(), logBefore);
    // The form's edit was written before the job and outlives the rollback, while the names and
    // prices of the job are gone.
    EXPECT_EQ(itemValue(3, "code"), SqlValue("typed"));
    EXPECT_TRUE(spinUntil([&] { return waitedWrite; })) << "the waiting write runs once the job is over";
    // Had this write run inside the job, the rollback would have undone it and the code would not
    // be 'after'.
    EXPECT_EQ(itemValue(4, "code"), SqlValue("after"));
    EXPECT_FALSE(dialog.isClosed());
    EXPECT_TRUE(dialog.updateButton()->isEnabled());
}

// Closing the dialog is not a cancel: the job started from it goes on and writes all 2000 records.
// The browser still has to reload them, but no message appears.
TEST_F(BulkUpdateDialogTest, ClosingDuringTheUpdateStillRefreshesAndShowsNothing) {
    addItems(1993);
    loadBrowser();
    BulkUpdateDialog& dialog = open();
    dialog.setJobSliceMs(1);
    typeConstant(QStringLiteral("name"), QStringLiteral("bulk"));
    const int refreshBefore = controller().state().dataRefresh;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Searched from the window and not from the dialog, so the lookup does not depend on the
        // dialog being alive.
        auto* job = m_window.findChild<LongJobProgressDialog*>();
        if (job && job->isVisible() && !dialog.isClosed() &&
            job->textLabel()->text() == QStringLiteral("Updating records: 400 of 2000"))
            dialog.reject();
    });
    watcher.start(0);
    ASSERT_TRUE(update());
    watcher.stop();
    EXPECT_TRUE(closed());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE name = 'bulk'")), SqlValue(2000));
    // Waits for both signs of the reload: the refresh counter has gone up, and the first row shows
    // the new name.
    EXPECT_TRUE(spinUntil([&] {
        const RecordRows& rows = controller().state().rows;
        return controller().state().dataRefresh > refreshBefore && !rows.empty() &&
               rows.value(0, rows.columnIndex(QStringLiteral("name"))) == SqlValue("bulk");
    }));
    EXPECT_TRUE(snackTexts().isEmpty()) << snackTexts().join('|').toStdString();
}

TEST_F(BulkUpdateDialogTest, WithoutAnActiveTableTheFailureShowsAndNothingOpens) {
    // The controller is given a table key that the registry does not have, so the opening fails
    // and its task ends without a dialog to wait for.
    waitForTask(showBulkUpdateDialog(&m_window, controller(QStringLiteral("gone"))));
    EXPECT_FALSE(m_window.findChild<BulkUpdateDialog*>());
    const QStringList texts = snackTexts();
    ASSERT_EQ(texts.size(), 1);
    // The error's own message, without its type's prefix.
    EXPECT_FALSE(texts[0].isEmpty());
    EXPECT_FALSE(texts[0].startsWith(QStringLiteral("Bad state: "))) << texts[0].toStdString();
}

// "Bulk update data" while another table loads: the items' rows must not
// be written into the cities. The dialog does not open; one made anyway
// holds no record; once the cities are read it opens on them.
TEST_F(BulkUpdateDialogTest, WhileAnotherTableLoadsNothingOpensOnTheOldRows) {
    loadBrowser();
    ReadHold hold(*m_reader);
    // From here reads are stopped until release(), which keeps the browser between the two tables
    // for as long as the test needs.
    hold.arm();
    auto change = controller().changeEntity(QStringLiteral("city"));
    // Waits until the read of the cities is really being held, so that the next call meets a table
    // change under way.
    ASSERT_TRUE(spinUntil([&] { return hold.held() == 1; }));

    auto refused = showBulkUpdateDialog(&m_window, controller());
    // Finished at once, because no dialog was opened whose closing it would have to wait for.
    EXPECT_TRUE(refused.isReady());
    for (BulkUpdateDialog* d : m_window.findChildren<BulkUpdateDialog*>()) EXPECT_TRUE(d->isClosed());
    EXPECT_EQ(snackTexts(), QStringList{QStringLiteral("The table's records are still loading. Try again once they "
                                                       "are shown.")});
    {
        // Built without the opening function, to show that the dialog itself does not take over
        // the old table's rows either.
        BulkUpdateDialog direct(controller(), &m_window);
        EXPECT_TRUE(direct.ids().isEmpty());
    }

    hold.release();
    // The change has to be complete before open(), which would otherwise be refused in the same
    // way.
    waitForTask(std::move(change));
    BulkUpdateDialog& dialog = open();
    // These are the ids of the two cities. Items have the ids 1 and 2 as well, which is why mixing
    // up the tables would write to the wrong records unnoticed.
    EXPECT_EQ(dialog.ids(), (QList<SqlValue>{SqlValue(1), SqlValue(2)}));
    EXPECT_EQ(itemValue(1, "name"), SqlValue(QStringLiteral("Apple")));
}

TEST_F(BulkUpdateDialogTest, NarrowWindowUsesTwoTabsAndFullWindow) {
    m_window.resize(600, 700);
    loadBrowser();
    BulkUpdateDialog& dialog = open();
    EXPECT_TRUE(dialog.isCompact());
    ASSERT_EQ(dialog.tabs()->count(), 2);
    EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("What to change"));
    EXPECT_EQ(dialog.tabs()->tabText(1), QStringLiteral("Selection preview"));
    EXPECT_EQ(dialog.size(), m_window.size());
    // The layout follows the window while the dialog is open: at 1000 the tabs are emptied, the
    // panes are shown together again and the width is held to 980.
    m_window.resize(1000, 700);
    EXPECT_FALSE(dialog.isCompact());
    EXPECT_EQ(dialog.tabs()->count(), 0);
    EXPECT_LE(dialog.width(), 980);
}
