/*
 * Takes the record form through whole round trips, from keystrokes to the stored row and back.
 * showForm places the form in a window and connects it to the controller's stream, and feed turns
 * published states into form inputs, so that a save or a button action returns to the editors as a
 * new state. Tests call open first, to have a record selected, and then compare the editors, the
 * database and the collected messages. The last test leaves the widgets out and drives
 * FormEditController alone.
 */
#include "entity_browser_create_fixture.h"

#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/record_form/field_editor.h"
#include "presentation/widgets/record_form/form_edit_controller.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The record form hosted by the real controller on the encrypted file, fed
// from the controller's published states as the record pane feeds it.
class EntityBrowserFormHostTest : public EntityBrowserCreateTest {
protected:
    void SetUp() override {
        EntityBrowserCreateTest::SetUp();
        EntityMeta& person = (*m_registry)[QStringLiteral("person")];
        // Steps of ten give the fields 0, 10, 20 and 30 and leave room to place layout items
        // between them, as the tab test does with 15.
        for (qsizetype i = 0; i < person.fields.size(); ++i) person.fields[i].sortOrder = i * 10;
        FieldMeta& nick = person.fields[3];
        // The field button and the form button carry the same key, "shout", so the one action
        // stored at the end of this method serves both.
        nick.fieldActions = {FieldAction{QStringLiteral("shout"), QStringLiteral("Shout")}};
        nick.actionWidth = 0.25;
        person.formActions = {FormAction{QStringLiteral("shout"), QStringLiteral("Shout all"), 100, 0.5}};
        m_entityRepo->setRegistry(m_registry);
        exec().rawUpdate(QStringLiteral("INSERT INTO person VALUES (1, 'Anna', 'Ivanova', 'ann')"));
        // The statement finds its row through :_id, so it needs a record that is already stored.
        addButtonAction("person", "shout", {QStringLiteral("UPDATE person SET nick = upper(nick) WHERE id = :_id")});
    }
    void TearDown() override {
        // The window owns the form, and the form works on the controller, so it must go before the
        // base takes the controller down.
        m_window.reset();
        EntityBrowserCreateTest::TearDown();
    }

    void showForm() {
        m_window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(m_window.get());
        m_form = new DynamicForm(controller(), m_window.get());
        column->addWidget(m_form);
        // The form is the context of the connection, so the calls to feed stop when the form is
        // destroyed.
        QObject::connect(&controller(), &EntityBrowserController::stream, m_form,
                         [this](const EntityBrowserState& state) { feed(state); });
        // The signal reports only what is published from now on; the record opened earlier has to
        // be handed over once by hand.
        feed(controller().state());
        m_window->resize(900, 700);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // Qt gives a widget keyboard focus only in the active window, and the tests depend on
        // focus moving between editors.
        QApplication::setActiveWindow(m_window.get());
    }
    void feed(const EntityBrowserState& state) {
        const auto meta = m_registry->constFind(state.activeEntity);
        if (meta == m_registry->constEnd()) return;
        // A draft takes precedence over the loaded record. With neither, the form receives an
        // empty row.
        const SqlRow record = state.draftRecord ? *state.draftRecord : state.detailRecord.value_or(SqlRow());
        m_form->setInputs(DynamicFormInputs{*meta, record, state.formRefresh, state.editedElsewhere});
    }
    // Replaces the whole content, since the typing starts with everything selected, and finishes
    // with Return. The field must have a line editor on the form.
    void type(const char* field, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(m_form->editorFor(QLatin1String(field))->textWidget());
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    std::unique_ptr<QWidget> m_window;
    DynamicForm* m_form = nullptr;
};

TEST_F(EntityBrowserFormHostTest, TheFormSavesAndRunsActionsThroughTheController) {
    open(1, QStringLiteral("person"));
    showForm();
    const qint64 logBefore = syncLogCount();

    type("nick", QStringLiteral("annie"));
    EXPECT_TRUE(spinUntil([&] { return stored("person", 1, "nick") == SqlValue(QStringLiteral("annie")); }));
    // Five letters and Return amount to one save, and so to a single new log entry.
    EXPECT_EQ(syncLogCount(), logBefore + 1);

    // The nick editor shows what storage holds once it has no focus.
    m_form->editorFor(QStringLiteral("first"))->textWidget()->setFocus();
    QPushButton* formButton = m_form->formButton(QStringLiteral("shout"));
    ASSERT_TRUE(formButton);
    formButton->click();
    EXPECT_TRUE(spinUntil([&] { return stored("person", 1, "nick") == SqlValue(QStringLiteral("ANNIE")); }));
    EXPECT_TRUE(spinUntil([&] { return m_form->editorFor(QStringLiteral("nick"))->text() == QStringLiteral("ANNIE"); }))
        << "the refreshed record reaches the form";

    // A new person misses both names: the field's button has no record yet.
    EXPECT_FALSE(run(controller().createRecord()));
    // Emptied so that the exact comparison below sees just the message of this click.
    m_toasts.clear();
    QPushButton* fieldButton = m_form->separateActionButton(QStringLiteral("nick"), QStringLiteral("shout"));
    ASSERT_TRUE(fieldButton);
    fieldButton->click();
    EXPECT_TRUE(spinUntil([&] { return !m_toasts.isEmpty(); }));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Save the record first.")});
    EXPECT_EQ(count("person"), 1);

    // Typing both names into the draft stores it once.
    type("first", QStringLiteral("Boris"));
    type("last", QStringLiteral("Petrov"));
    EXPECT_TRUE(spinUntil([&] { return count("person") == 2; }));
    // Gives a second, unwanted save the time to arrive before the rows are counted again.
    settle();
    EXPECT_EQ(count("person"), 2);
    EXPECT_TRUE(controller().state().selectedId);
}

TEST_F(EntityBrowserFormHostTest, TypingSurvivesARebuildAndItsPendingSaveStillSavesIt) {
    open(1, QStringLiteral("person"));
    showForm();
    auto* edit = qobject_cast<QLineEdit*>(m_form->editorFor(QStringLiteral("nick"))->textWidget());
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("annie"));
    // After "annie" the caret stands at 5; two steps to the left put it at 3, the position
    // expected after the rebuild. A caret left at the end could not show whether the position was
    // carried over.
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Left);
    ASSERT_TRUE(m_form->hasPendingSave(QStringLiteral("nick")));

    // New metadata while typing (a refresh of the structure): the form is
    // built anew from the controller's state.
    EntityMeta person = m_registry->value(QStringLiteral("person"));
    person.fields[3].label = QStringLiteral("Nickname");
    m_registry->insert(person.entityKey, person);
    // Changing the registry publishes no state, so the form is fed by hand. The changed label
    // makes the metadata differ from what the form was built with.
    feed(controller().state());

    FieldEditor* rebuilt = m_form->editorFor(QStringLiteral("nick"));
    // Only the addresses are compared, because the old editor may already be gone.
    ASSERT_NE(rebuilt->textWidget(), edit) << "the editor was made anew";
    EXPECT_EQ(rebuilt->text(), QStringLiteral("annie"));
    EXPECT_TRUE(rebuilt->hasFocusInside());
    EXPECT_EQ(rebuilt->caretPosition(), 3);
    EXPECT_TRUE(m_form->hasPendingSave(QStringLiteral("nick")));
    EXPECT_TRUE(spinUntil([&] { return stored("person", 1, "nick") == SqlValue(QStringLiteral("annie")); }));
    settle();
    EXPECT_EQ(m_form->editorFor(QStringLiteral("nick"))->text(), QStringLiteral("annie"));
}

TEST_F(EntityBrowserFormHostTest, ANewEntityStartsOnItsFirstTab) {
    for (const char* key : {"person", "pet"}) {
        EntityMeta meta = m_registry->value(QLatin1String(key));
        for (qsizetype i = 0; i < meta.fields.size(); ++i) meta.fields[i].sortOrder = i * 10;
        // The tab stands at 15, between the fields at 10 and 20, so the fields before it form the
        // first tab and the rest go under "More", which makes two chips.
        meta.formLayoutItems = {FormLayoutItemMeta{FormLayoutItemKind::Tab, QStringLiteral("More"), 15, false}};
        m_registry->insert(meta.entityKey, meta);
    }
    m_entityRepo->setRegistry(m_registry);
    open(1, QStringLiteral("person"));
    showForm();
    ASSERT_EQ(m_form->tabChips().size(), 2);
    m_form->selectTab(1);
    // A reload of the same record keeps the tab.
    EXPECT_FALSE(save("nick", SqlValue(QStringLiteral("annie"))));
    EXPECT_EQ(m_form->selectedTab(), 1);

    waitForTask(controller().changeEntity(QStringLiteral("pet")));
    waitForTask(controller().selectRow(SqlValue(qint64(2))));
    settle();
    // Makes sure the form has really moved to the pet before its tab is judged; the person's
    // second tab would otherwise be read.
    ASSERT_EQ(m_form->inputs().meta.entityKey, QStringLiteral("pet"));
    ASSERT_EQ(m_form->tabChips().size(), 2);
    EXPECT_EQ(m_form->selectedTab(), 0);
    EXPECT_TRUE(m_form->tabChips().at(0)->isChecked());
}

TEST_F(EntityBrowserFormHostTest, ARefusedNumberSaysWhyUnderTheFieldAndIsKeptUntilEscape) {
    // The column is needed in the table as well as in the metadata below, and both are set before
    // the record is opened so that it is read with its age.
    exec().rawUpdate(QStringLiteral("ALTER TABLE person ADD COLUMN age INTEGER"));
    exec().rawUpdate(QStringLiteral("UPDATE person SET age = 41 WHERE id = 1"));
    EntityMeta person = m_registry->value(QStringLiteral("person"));
    FieldMeta age = field("age", FieldType::Int);
    age.sortOrder = 100;
    person.fields << age;
    m_registry->insert(person.entityKey, person);
    m_entityRepo->setRegistry(m_registry);
    open(1, QStringLiteral("person"));
    showForm();
    FieldEditor* editor = m_form->editorFor(QStringLiteral("age"));
    auto* edit = qobject_cast<QLineEdit*>(editor->textWidget());
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("4x"));
    ASSERT_TRUE(spinUntil([&] { return editor->isMarkedInvalid(); }));
    // The reason stands under the field while it has the focus.
    EXPECT_TRUE(editor->reasonLabel()->isVisible());
    EXPECT_EQ(editor->reasonLabel()->text(), QStringLiteral("Not a number"));

    // Leaving keeps the text; a reload of the record (another save) too.
    m_form->editorFor(QStringLiteral("nick"))->textWidget()->setFocus();
    settle();
    // Losing the focus hides the reason only; the typed text and the mark stay, and the stored 41
    // is untouched.
    EXPECT_FALSE(editor->reasonLabel()->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("4x"));
    EXPECT_TRUE(editor->isMarkedInvalid());
    EXPECT_EQ(stored("person", 1, "age"), SqlValue(qint64(41)));
    // Saving another field brings a fresh record with age 41 to the form, which must not overwrite
    // the refused "4x".
    EXPECT_FALSE(save("nick", SqlValue(QStringLiteral("annie"))));
    EXPECT_EQ(edit->text(), QStringLiteral("4x"));

    // Back in the field, Escape gives the stored value back.
    edit->setFocus();
    EXPECT_TRUE(editor->reasonLabel()->isVisible());
    // Drops the refused text in favour of the record's value; the check of the stored age
    // afterwards shows that this wrote nothing different.
    QTest::keyClick(edit, Qt::Key_Escape);
    settle();
    EXPECT_EQ(edit->text(), QStringLiteral("41"));
    EXPECT_FALSE(editor->isMarkedInvalid());
    EXPECT_FALSE(editor->reasonLabel()->isVisible());
    EXPECT_EQ(stored("person", 1, "age"), SqlValue(qint64(41)));
}

// Shows that pending text belongs to the edit controller and not to the editors: typed() stands in
// for the keystrokes, and textFor gives the typed text ahead of the record's.
TEST_F(EntityBrowserFormHostTest, TheEditControllerSavesTypingThroughTheControllerWithoutWidgets) {
    open(1, QStringLiteral("person"));
    const EntityMeta person = m_registry->value(QStringLiteral("person"));
    FormEditController edits(controller());
    const EntityBrowserState& state = controller().state();
    edits.setInputs(DynamicFormInputs{person, *state.detailRecord, state.formRefresh, false}, false);
    ASSERT_EQ(edits.textFor(person.field(QStringLiteral("nick"))), QStringLiteral("ann"));

    edits.typed(QStringLiteral("nick"), QStringLiteral("annie"));
    EXPECT_EQ(edits.textFor(person.field(QStringLiteral("nick"))), QStringLiteral("annie"));
    EXPECT_TRUE(edits.hasPendingSave(QStringLiteral("nick")));
    // Leaving the entity commits through the hook before anything else.
    waitForTask(controller().changeEntity(QStringLiteral("pet")));
    settle();
    EXPECT_FALSE(edits.hasPendingSave(QStringLiteral("nick")));
    EXPECT_FALSE(edits.hasUnsavedText(QStringLiteral("nick")));
    // The text lands in the person it was typed for, although the browser has moved on to "pet" by
    // now.
    EXPECT_EQ(stored("person", 1, "nick"), SqlValue(QStringLiteral("annie")));
}
