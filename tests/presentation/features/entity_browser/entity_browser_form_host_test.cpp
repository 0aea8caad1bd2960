#include "entity_browser_create_fixture.h"

#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/record_form/field_editor.h"

#include <QApplication>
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
        for (qsizetype i = 0; i < person.fields.size(); ++i) person.fields[i].sortOrder = i * 10;
        FieldMeta& nick = person.fields[3];
        nick.fieldActions = {FieldAction{QStringLiteral("shout"), QStringLiteral("Shout")}};
        nick.actionWidth = 0.25;
        person.formActions = {FormAction{QStringLiteral("shout"), QStringLiteral("Shout all"), 100, 0.5}};
        m_entityRepo->setRegistry(m_registry);
        exec().rawUpdate(QStringLiteral("INSERT INTO person VALUES (1, 'Anna', 'Ivanova', 'ann')"));
        addButtonAction("person", "shout", {QStringLiteral("UPDATE person SET nick = upper(nick) WHERE id = :_id")});
    }
    void TearDown() override {
        m_window.reset();
        EntityBrowserCreateTest::TearDown();
    }

    void showForm() {
        m_window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(m_window.get());
        m_form = new DynamicForm(controller(), m_window.get());
        column->addWidget(m_form);
        QObject::connect(&controller(), &EntityBrowserController::stream, m_form,
                         [this](const EntityBrowserState& state) { feed(state); });
        feed(controller().state());
        m_window->resize(900, 700);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
    }
    void feed(const EntityBrowserState& state) {
        const auto meta = m_registry->constFind(state.activeEntity);
        if (meta == m_registry->constEnd()) return;
        const SqlRow record = state.draftRecord ? *state.draftRecord : state.detailRecord.value_or(SqlRow());
        m_form->setInputs(DynamicFormInputs{*meta, record, state.formRefresh, state.editedElsewhere});
    }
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
    EXPECT_EQ(syncLogCount(), logBefore + 1);

    // The nick editor shows what storage holds once it has no focus.
    m_form->editorFor(QStringLiteral("first"))->textWidget()->setFocus();
    QPushButton* formButton = m_form->formButton(QStringLiteral("shout"));
    ASSERT_TRUE(formButton);
    formButton->click();
    EXPECT_TRUE(spinUntil([&] { return stored("person", 1, "nick") == SqlValue(QStringLiteral("ANNIE")); }));
    EXPECT_TRUE(spinUntil([&] {
        return m_form->editorFor(QStringLiteral("nick"))->text() == QStringLiteral("ANNIE");
    })) << "the refreshed record reaches the form";

    // A new person misses both names: the field's button has no record yet.
    EXPECT_FALSE(run(controller().createRecord()));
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
    settle();
    EXPECT_EQ(count("person"), 2);
    EXPECT_TRUE(controller().state().selectedId);
}
