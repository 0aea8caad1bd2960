/*
 * Types into a form over stored records and checks when the text reaches the file, as which value,
 * and what stays in the editor if it does not. A save starts after a typing pause, on Enter, on
 * loss of focus or when the record changes. Each test calls showForm, which puts the form on the
 * manual clock, and selects a record; time then passes only through m_clock.advance. Results are
 * read back from the file with stored and changeLogCount, and from the host's counters and
 * messages.
 */
#include "record_form_fixture.h"

#include "presentation/widgets/record_form/field_editor.h"
#include "presentation/widgets/record_form/text_field_editor.h"
#include "support/manual_timer_clock.h"
#include "support/file_triggers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The save after a typing pause runs on virtual time: a slow machine's
// typing never reaches the pause by itself.
class DynamicFormSavingTest : public RecordFormTest {
protected:
    // Taken from the controller itself, so the tests follow along when the delay is changed.
    static constexpr std::chrono::milliseconds kPause{FormEditController::kSaveDelayMs};

    // Hides the base version so that tests here get the manual clock. It has to be set before the
    // first keystroke, or that keystroke's pause would run on another clock.
    DynamicForm& showForm() {
        DynamicForm& form = RecordFormTest::showForm();
        form.edits().setSaveClock(&m_clock);
        return form;
    }

    // The cast is unchecked, so this may be used only for fields whose text widget is a QLineEdit.
    QLineEdit* line(const char* field) { return static_cast<QLineEdit*>(m_form->editorFor(field)->textWidget()); }

    // Replaces the editor's text the way a user does: select all, type.
    void typeInto(const char* field, const QString& text) {
        QWidget* area = m_form->editorFor(field)->textWidget();
        focusField(field);
        // With everything selected, the first key replaces the old text. An empty string sends no
        // keys at all, so clearing the editor needs a Backspace of its own.
        if (auto* edit = qobject_cast<QLineEdit*>(area)) {
            edit->selectAll();
            if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (auto* multi = qobject_cast<QPlainTextEdit*>(area)) {
            multi->selectAll();
            if (text.isEmpty()) QTest::keyClick(multi, Qt::Key_Backspace);
        }
        if (!text.isEmpty()) QTest::keyClicks(area, text);
    }
    // Writes record 1 straight to the file without telling the form. Callers therefore change
    // records or reload afterwards, so that the editors read these values.
    void resetRow() {
        exec().rawUpdate(QStringLiteral(
            "UPDATE thing SET name = 'First', qty = 5, price = 2.5, amount = 1234.5, big = 1235, site = "
            "'example.com', due = '2024-03-05', at = '2024-03-05T14:07:31', zoned = '2024-03-05T14:07:00+03:00' "
            "WHERE id = 1"));
    }

    ManualTimerClock m_clock;
};

TEST_F(DynamicFormSavingTest, QuickTypingSavesOnceAfterThePause) {
    showForm();
    select(1);
    const qint64 before = changeLogCount();
    const int edits = m_host->beginTextEdits;
    // Each keystroke starts the pause again: the first one's pause has long
    // passed when the second one's ends.
    typeInto("qty", "1");
    // The first pause has 100 ms left when the second key arrives. After the next advance the
    // first key is two pauses less 101 ms old, yet nothing is saved, because the second key's
    // pause still has 1 ms to run.
    m_clock.advance(kPause - std::chrono::milliseconds(100));
    QTest::keyClicks(line("qty"), "2");
    EXPECT_EQ(m_host->beginTextEdits, edits + 2);  // every keystroke
    EXPECT_TRUE(m_form->hasPendingSave("qty"));
    m_clock.advance(kPause - std::chrono::milliseconds(1));
    EXPECT_TRUE(m_form->hasPendingSave("qty"));
    EXPECT_EQ(changeLogCount(), before);
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(changeLogCount(), before + 1);
    // Three more pauses without typing must not write the value again.
    m_clock.advance(kPause * 3);
    EXPECT_EQ(changeLogCount(), before + 1);
    EXPECT_EQ(stored("qty"), SqlValue(12));
    // The value has to be stored as a number, not as the text 12.
    EXPECT_EQ(scalar("SELECT typeof(qty) FROM thing WHERE id = 1"), SqlValue("integer"));
    EXPECT_FALSE(m_form->hasPendingSave("qty"));
}

TEST_F(DynamicFormSavingTest, TypedTextBecomesTheStoredValueOnEveryPath) {
    showForm();
    // Every case below runs once on each path, since all four must read the same text as the same
    // value.
    enum class Path { pause, enter, focusLoss, recordSwitch };
    const QList<std::pair<Path, const char*>> paths = {{Path::pause, "pause"},
                                                       {Path::enter, "Enter"},
                                                       {Path::focusLoss, "focus loss"},
                                                       {Path::recordSwitch, "switch"}};
    struct Case {
        const char* field;
        QString text;
        SqlValue value;  // stored afterwards
        bool invalid;    // the editor keeps the text, marked
    };
    // Matches the qty that resetRow writes.
    const SqlValue unchangedQty(5);
    // An empty SqlValue is what cleared or blank text is stored as, while the spaces around a word
    // are kept. If a number has both separators, the last one is the decimal one: 1,234.5 and
    // 1.234,5 both give 1234.5. In 3/6/2024 the month comes first, missing seconds become 00, and
    // a zoned time keeps the offset that was typed.
    const QList<Case> cases = {
        {"qty", "42", SqlValue(42), false},
        {"qty", "", SqlValue(), false},
        {"qty", "4o2", unchangedQty, true},  // a typo keeps the stored number
        {"price", "1,5", SqlValue(1.5), false},
        {"price", "1,234.5", SqlValue(1234.5), false},
        {"price", "1.234,5", SqlValue(1234.5), false},
        {"amount", "1,236.75", SqlValue(1236.75), false},  // money shown as 1,234.5
        {"big", "1,236", SqlValue(1236), false},           // int_sep shown as 1,235
        {"big", "1 000", SqlValue(1000), false},
        {"name", " word ", SqlValue(" word "), false},
        {"name", "   ", SqlValue(), false},
        {"due", "3/6/2024", SqlValue("2024-03-06"), false},
        {"due", "", SqlValue(), false},
        {"at", "3/6/2024 9:15", SqlValue("2024-03-06T09:15:00"), false},
        {"zoned", "2024-03-06T10:00:00+05:00", SqlValue("2024-03-06T10:00:00+05:00"), false},
    };
    for (const auto& [path, pathName] : paths) {
        for (const Case& c : cases) {
            // Enter in a date editor opens its picker instead.
            if (path == Path::enter && QLatin1String(c.field) == QLatin1String("due")) continue;
            // The form must leave record 1 and come back to it to pick up the reset row, so that
            // no case builds on the value saved by the one before.
            resetRow();
            select(2);
            select(1);
            typeInto(c.field, c.text);
            switch (path) {
            case Path::pause: m_clock.advance(kPause); break;
            case Path::enter: QTest::keyClick(m_form->editorFor(c.field)->textWidget(), Qt::Key_Return); break;
            case Path::focusLoss: m_form->editorFor(c.field)->textWidget()->clearFocus(); break;
            // Nothing but the switch triggers this save; the text must be written to record 1
            // before the editors move on to record 2.
            case Path::recordSwitch: select(2); break;
            }
            const std::string label = std::string(pathName) + " " + c.field + " '" + c.text.toStdString() + "'";
            // Without an id, stored reads record 1, which is still right after the switch to
            // record 2.
            EXPECT_EQ(stored(c.field), c.value) << label;
            // After a switch the editors belong to record 2, so their marks and text say nothing
            // about this case.
            if (path != Path::recordSwitch) {
                EXPECT_EQ(m_form->editorFor(c.field)->isMarkedInvalid(), c.invalid) << label;
                if (c.invalid) {
                    EXPECT_EQ(m_form->editorFor(c.field)->text(), c.text) << label;
                    EXPECT_EQ(m_form->editorFor(c.field)->invalidReason(), "Not a number") << label;
                }
            }
        }
    }
}

TEST_F(DynamicFormSavingTest, UnreadableDatesAreNeverSaved) {
    showForm();
    struct Case {
        const char* field;
        bool enter;
        bool marked;
    };
    // Enter in a datetime or zoned editor marks the text; focus loss and a
    // pause keep it silently; a date editor's Enter opens its picker.
    for (const Case& c :
         {Case{"at", true, true}, Case{"zoned", true, true}, Case{"at", false, false}, Case{"due", false, false}}) {
        resetRow();
        select(2);
        select(1);
        // Read after the reset, so this is the value that the unreadable text must leave alone.
        const SqlValue before = stored(c.field);
        typeInto(c.field, "someday");
        if (c.enter)
            QTest::keyClick(m_form->editorFor(c.field)->textWidget(), Qt::Key_Return);
        else
            m_form->editorFor(c.field)->textWidget()->clearFocus();
        // Time moves on after Enter and after focus loss too, so a save still waiting for its
        // pause would show up here.
        m_clock.advance(kPause);
        EXPECT_EQ(stored(c.field), before) << c.field;
        EXPECT_EQ(m_form->editorFor(c.field)->text(), "someday") << c.field;
        EXPECT_EQ(m_form->editorFor(c.field)->isMarkedInvalid(), c.marked) << c.field;
        if (c.marked) {
            EXPECT_EQ(m_form->editorFor(c.field)->invalidReason(), "Not a date");
        }
    }
    // A reload neither saves the typing nor drops it: the stored value
    // stays as it was and the text typed stays in its editor.
    const SqlValue atBefore = stored("at");
    m_host->reload();
    EXPECT_EQ(m_form->editorFor("at")->text(), "someday");
    EXPECT_EQ(stored("at"), atBefore);
}

TEST_F(DynamicFormSavingTest, UntouchedRoundedEditorsSaveNothing) {
    showForm();
    select(1);
    const qint64 before = changeLogCount();
    EXPECT_EQ(m_form->editorFor("amount")->text(), "1,234.5");
    EXPECT_EQ(m_form->editorFor("big")->text(), "1,235");
    // Editors may show less than is stored, so saving the shown text after a mere visit could
    // change the value. Each one gets focus and loses it without a keystroke, and the change log
    // must not grow.
    for (const char* field : {"amount", "big", "at", "zoned", "site"}) {
        focusField(field);
        EXPECT_TRUE(m_form->editorFor(field)->hasFocusInside()) << field;
        m_form->editorFor(field)->textWidget()->clearFocus();
    }
    // Changing the record is the other moment that saves, so it is tried as well before counting.
    waitForTask(m_host->select(SqlValue(2)));
    EXPECT_EQ(changeLogCount(), before);
    // The seconds are still there, so the visit did not write back a shorter time.
    EXPECT_EQ(stored("at"), SqlValue("2024-03-05T14:07:31"));
}

TEST_F(DynamicFormSavingTest, LinksAreNormalisedOnEnterAndFocusLoss) {
    showForm();
    for (const bool enter : {true, false}) {
        select(1);
        typeInto("site", "example.org");
        if (enter)
            QTest::keyClick(line("site"), Qt::Key_Return);
        else
            line("site")->clearFocus();
        EXPECT_EQ(line("site")->text(), "https://example.org");
        EXPECT_EQ(stored("site"), SqlValue("https://example.org"));
        // Without this the second round would start with the completed link already stored and
        // could not show that focus loss saves it.
        resetRow();
        m_host->reload();
    }
}

TEST_F(DynamicFormSavingTest, ADraftThatGetsItsIdKeepsTextAndCaret) {
    showForm();
    m_host->openDraft();
    // Counted after the draft is opened, so the one extra row found later is the one written by
    // the first save.
    const qint64 rows = scalar("SELECT COUNT(*) FROM thing").toInteger().value_or(0);
    QLineEdit* qty = line("qty");
    qty->setFocus();
    QTest::keyClicks(qty, "012");
    // Filling a QLineEdit again would put its caret at the end. Moving it to position 2, before
    // the last digit, makes such a refill visible, and so does the leading zero, which the stored
    // 12 does not have.
    QTest::keyClick(qty, Qt::Key_Left);
    ASSERT_EQ(qty->cursorPosition(), 2);
    // A draft has no id until its first save, which here comes from the pause.
    EXPECT_FALSE(m_host->selectedId().has_value());
    m_clock.advance(kPause);
    ASSERT_TRUE(m_host->selectedId().has_value());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM thing").toInteger(), rows + 1);
    EXPECT_EQ(stored("qty", m_host->selectedId()->toInteger().value()), SqlValue(12));
    // The stored 12 shows as "12", but the typing stays as it was.
    EXPECT_EQ(qty->text(), "012");
    EXPECT_EQ(qty->cursorPosition(), 2);
    EXPECT_TRUE(qty->hasFocus());
}

TEST_F(DynamicFormSavingTest, RecordChangesRefillWithoutRebuildingOrTyping) {
    DynamicForm& form = showForm();
    select(1);
    FieldEditor* name = form.editorFor("name");
    auto* secret = static_cast<TextFieldEditor*>(form.editorFor("secret"));
    secret->revealButton()->click();
    // The host counts a text edit for every keystroke, so an unchanged number shows that refilling
    // the editors is not taken for typing.
    const int edits = m_host->beginTextEdits;
    const qint64 before = changeLogCount();
    select(2);
    select(1);
    EXPECT_EQ(form.editorFor("name"), name);  // the same editor, refilled
    EXPECT_EQ(name->text(), "First");
    EXPECT_TRUE(secret->isRevealed());  // reveal flags live per field
    EXPECT_EQ(m_host->beginTextEdits, edits);
    // A refill wrongly treated as typing would save only after a pause, so the log is compared
    // once that has passed.
    m_clock.advance(kPause);
    EXPECT_EQ(changeLogCount(), before);

    // Another entity drops the per-field state.
    EntityMeta other = thingMeta();
    // Only the key differs from the metadata in use, so the key alone must make the form forget
    // which secrets were revealed.
    other.entityKey = QStringLiteral("other");
    m_host->setMeta(other);
    EXPECT_NE(form.editorFor("secret"), nullptr);
    EXPECT_FALSE(static_cast<TextFieldEditor*>(form.editorFor("secret"))->isRevealed());
}

// Another device starts editing while the user types: nothing is saved
// over its edit, the typing stays in its editor with a word about it, and
// once the record is free it is there to be saved.
TEST_F(DynamicFormSavingTest, TurningReadOnlyKeepsTypingAndOffersItBack) {
    showForm();
    select(1);
    typeInto("qty", "77");
    ASSERT_TRUE(m_form->hasPendingSave("qty"));
    const qint64 before = changeLogCount();
    m_host->setReadOnly(true);
    // The waiting save is cancelled as soon as the form turns read-only, but the text stays in the
    // editor.
    EXPECT_FALSE(m_form->hasPendingSave("qty"));
    EXPECT_EQ(line("qty")->text(), "77");
    // The message need not be logged by the time setReadOnly returns, so the test waits for it.
    EXPECT_TRUE(spinUntil([&] {
        return loggedMessages().contains(
            "Another device is editing this record. What you typed is kept here; save it once the record is free.");
    }));
    m_clock.advance(kPause);
    // Nothing reaches the file while read-only.
    EXPECT_EQ(changeLogCount(), before);
    EXPECT_EQ(stored("qty"), SqlValue(5));

    m_host->setReadOnly(false);
    EXPECT_EQ(line("qty")->text(), "77");
    focusField("qty");
    // The kept 77 still differs from the stored 5, so Enter saves it without any new typing.
    QTest::keyClick(line("qty"), Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return stored("qty") == SqlValue(77); }));
}

TEST_F(DynamicFormSavingTest, FailingSavesShowTheirMessageInALoggedSnackBar) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)"));
    // These rows put a write block in place before the form is shown. The reason given here is the
    // very text expected in the log.
    exec().rawUpdate(
        QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shared'), "
                       "('cloud_write_blocked', '1'), ('cloud_write_block_reason', 'Write block on')"));
    showForm();
    select(1);
    typeInto("name", "Blocked");
    QTest::keyClick(line("name"), Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return loggedMessages().contains("Write block on"); }));
    EXPECT_EQ(stored("name"), SqlValue("First"));
}

TEST_F(DynamicFormSavingTest, TheCommitHookReportsAFailingFieldAndSavesTheOthers) {
    // The test depends on a trigger inside the file, so triggers are allowed to run on this
    // connection before any save.
    letFileTriggersRun(*exec().connection());
    // ABORT undoes the update that fired the trigger, so price keeps its stored 2.5 while updates
    // of other columns go through.
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER no_price BEFORE UPDATE OF price ON thing BEGIN "
                       "SELECT RAISE(ABORT, 'price is locked'); END"));
    showForm();
    select(1);
    // Counting matching messages, rather than looking for one, tells the first failure from the
    // retry.
    const auto failures = [this] {
        const QStringList logged = loggedMessages();
        return std::count_if(logged.begin(), logged.end(),
                             [](const QString& m) { return m.contains("price is locked"); });
    };
    // Leaving the price editor fails and leaves its text; the big number
    // after it in field order is still being typed when the record changes.
    typeInto("price", "9");
    // Moving the focus to big is what makes the price editor try to save, and that is the first
    // failure.
    typeInto("big", "3");
    ASSERT_TRUE(spinUntil([&] { return failures() == 1; }));
    // The clock has not moved, so big is certain to be still waiting when the record changes.
    ASSERT_TRUE(m_form->hasPendingSave("big"));
    // Leaving the record goes through the fields again: price fails a second time, and that must
    // neither keep big from being saved nor hold up the switch.
    waitForTask(m_host->select(SqlValue(2)));
    EXPECT_EQ(stored("big"), SqlValue(3));
    EXPECT_EQ(stored("price"), SqlValue(2.5));
    EXPECT_TRUE(spinUntil([&] { return failures() == 2; }));
}

TEST_F(DynamicFormSavingTest, ARefusedSaveKeepsTheTypedTextInTheFocusedEditor) {
    // The rule looks at the row as stored, not as typed: qty is 5 in the file, so changing it to
    // 99 is refused.
    exec().rawUpdate(
        QStringLiteral("INSERT INTO meta_rule(entity_key, scope, field_name, excluded_fields, when_expr, "
                       "message, enabled, sort_order) VALUES ('thing', 'record', NULL, NULL, "
                       "'{t}.\"qty\" = 5', 'Quantity is frozen', 1, 0)"));
    showForm();
    select(1);
    typeInto("qty", "99");
    EXPECT_TRUE(m_host->toasts.isEmpty());
    m_clock.advance(kPause);
    // A refusal by a rule reaches the user as the host's toast. There was none while typing,
    // because nothing is checked before the save.
    EXPECT_EQ(m_host->toasts, QStringList{"Quantity is frozen"});
    EXPECT_EQ(stored("qty"), SqlValue(5));
    EXPECT_EQ(line("qty")->text(), "99");
    EXPECT_TRUE(line("qty")->hasFocus());
    // Leaving the editor tries once more and the next reload shows the store.
    line("name")->setFocus();
    // Now the focus is elsewhere, so the reload may replace the refused 99 with the stored 5.
    m_host->reload();
    EXPECT_EQ(line("qty")->text(), "5");
}

TEST_F(DynamicFormSavingTest, TheCommitHookFollowsTheFormAndItsHost) {
    showForm();
    EXPECT_TRUE(m_host->hasHook());
    // This host lives until the end of the test, after the form is deleted, so the form can still
    // take its hook back from it.
    RecordFormTestHost other(*m_repo, thingMeta());
    m_form->setHost(other);
    // The old host must lose the hook, or it would go on asking a form that now belongs to another
    // host.
    EXPECT_FALSE(m_host->hasHook());
    EXPECT_TRUE(other.hasHook());
    delete m_form;
    EXPECT_FALSE(other.hasHook());
}

TEST_F(DynamicFormSavingTest, SwitchesSaveAtOnce) {
    showForm();
    select(2);
    // The switch is on the second tab, which has to be showing for the click to reach it.
    m_form->selectTab(1);
    auto* done = m_form->editorFor("done")->focusTarget();
    QTest::mouseClick(done, Qt::LeftButton, {}, QPoint(5, done->height() / 2));
    // The clock was not advanced, so this save did not wait for a pause. The id is passed because
    // stored reads record 1 by default.
    EXPECT_EQ(stored("done", 2), SqlValue(1));
    m_host->setReadOnly(true);
    EXPECT_FALSE(done->isEnabled());
}

}  // namespace
