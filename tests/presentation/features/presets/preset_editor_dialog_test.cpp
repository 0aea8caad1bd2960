/*
 * Tests the preset editor dialog: how it fills its field list and what draft comes back from it.
 * PresetEditorDialog::edit returns a task that stays pending while the dialog is open, so each
 * test starts it, finds the dialog by its object name, works it, and only then runs the task to
 * its end. Save gives a draft with the name and the ticked fields in list order, Cancel gives an
 * empty optional, and a refused Save leaves the dialog open.
 */
#include "presentation/widgets/presets/preset_editor_dialog.h"

#include "preset_test_support.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/coro_wait.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Six fields in a fixed order, which the expected rows depend on. The true flag makes secret a
// hidden field; the editor lists it all the same, unticked.
EntityMeta task() {
    return testEntity("task", {{"id", "Id"},
                               {"title", "Title"},
                               {"status", "Status"},
                               {"secret", "Secret", FieldType::Text, true},
                               {"note", "Note"},
                               {"due", "Due"}});
}

// The editor over a window with a snack bar messenger, as the manager opens it.
class PresetEditorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.resize(1000, 700);
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
        m_window.show();
    }
    // An item's text holds the label and the field name on two lines; the line break becomes a
    // slash, as in "[x] Note / note".
    QStringList rowTexts(PresetEditorDialog* dialog) {
        QStringList out;
        for (int i = 0; i < dialog->fieldList()->count(); ++i) {
            const QListWidgetItem* item = dialog->fieldList()->item(i);
            out << (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text().replace('\n', " / ");
        }
        return out;
    }
    // An empty string means that no snack bar is up, which is what the cases without a message
    // expect.
    QString shownSnack() const {
        return m_messenger->current() ? snackBarText(m_messenger->current()->bar()) : QString();
    }

    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
    // The active preset shows three fields; "ghost" names no field.
    const ViewPreset m_source =
        ViewPreset(4, QStringLiteral("task"), QStringLiteral("Weekly"), {"note", "ghost", "title", "status"});
};

TEST_F(PresetEditorDialogTest, StartStateOfCreatingAndEditing) {
    for (const bool isNew : {true, false}) {
        SCOPED_TRACE(isNew);
        // The underscore is needed: a variable named task would hide the function task() already
        // inside its own initializer.
        auto task_ = PresetEditorDialog::edit(&m_window, task(), m_source, isNew);
        auto* dialog = waitForWindow<PresetEditorDialog>(QStringLiteral("presetEditorDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), QSize(720, 520));
        EXPECT_EQ(dialog->nameInput()->text(), isNew ? QStringLiteral("New preset") : QStringLiteral("Weekly"));
        // The preset's columns come first, ticked and in their own order, without ghost. The other
        // fields follow in entity order: id, secret, due.
        EXPECT_EQ(rowTexts(dialog), (QStringList{"[x] Note / note", "[x] Title / title", "[x] Status / status",
                                                 "[ ] Id / id", "[ ] Secret / secret", "[ ] Due / due"}));
        dialog->cancelButton()->click();
        const auto outcome = runToEnd(std::move(task_));
        // The outer optional tells that the task ended with a value; the inner one is the draft,
        // empty after Cancel.
        ASSERT_TRUE(outcome.value.has_value());
        EXPECT_EQ(*outcome.value, std::nullopt);
    }
}

TEST_F(PresetEditorDialogTest, SaveGivesTheTickedFieldsInListOrder) {
    struct Case {
        const char* name;
        // Null leaves the name as it is, while a string of blanks is typed like any other name.
        QString typedName;
        std::function<void(PresetEditorDialog*)> act;
        // None: the dialog stays open.
        std::optional<PresetDraft> draft;
        QString snack;
    };
    // The rows start as note, title, status, id, secret, due. So moveRow(5, 0) lifts the unticked
    // due and the ticked order stays, while moveRow(2, 0) lifts status and gives status, note,
    // title. Ticking secret adds it last, as its row is below the other ticked ones.
    const Case cases[] = {
        {"unchanged", {}, [](PresetEditorDialog*) {}, PresetDraft{"Weekly", {"note", "title", "status"}}, {}},
        {"name trimmed",
         "  Daily  ",
         [](PresetEditorDialog*) {},
         PresetDraft{"Daily", {"note", "title", "status"}},
         {}},
        {"blank name does nothing", "   ", [](PresetEditorDialog*) {}, std::nullopt, {}},
        {"no field ticked",
         {},
         [](PresetEditorDialog* d) {
             // Unticks all the fields that start ticked, so the preset would have no columns.
             for (const char* f : {"note", "title", "status"}) d->setTicked(QLatin1String(f), false);
         },
         std::nullopt,
         "Choose at least one field."},
        {"a ticked hidden field joins at its place",
         {},
         [](PresetEditorDialog* d) { d->setTicked(QStringLiteral("secret"), true); },
         PresetDraft{"Weekly", {"note", "title", "status", "secret"}},
         {}},
        {"moving an unticked field changes nothing",
         {},
         [](PresetEditorDialog* d) { d->moveRow(5, 0); },
         PresetDraft{"Weekly", {"note", "title", "status"}},
         {}},
        {"moving a ticked field reorders",
         {},
         [](PresetEditorDialog* d) { d->moveRow(2, 0); },
         PresetDraft{"Weekly", {"status", "note", "title"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task_ = PresetEditorDialog::edit(&m_window, task(), m_source, false);
        auto* dialog = waitForWindow<PresetEditorDialog>(QStringLiteral("presetEditorDialog"));
        ASSERT_NE(dialog, nullptr);
        if (!c.typedName.isNull()) {
            dialog->nameInput()->clear();
            QTest::keyClicks(dialog->nameInput(), c.typedName);
        }
        c.act(dialog);
        dialog->saveButton()->click();
        // Lets a closing dialog or a new snack bar come through before both are checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->isVisible(), !c.draft.has_value());
        EXPECT_EQ(shownSnack(), c.snack);
        // A bar that stays up would be read by the next case.
        if (m_messenger->current()) m_messenger->current()->dismiss();
        // A refused Save leaves the task pending, so Cancel has to end it. The result is then
        // empty and equals the empty draft in the comparison below.
        if (!c.draft) dialog->cancelButton()->click();
        const auto outcome = runToEnd(std::move(task_));
        ASSERT_TRUE(outcome.value.has_value());
        EXPECT_EQ(*outcome.value, c.draft);
    }
}

// Changes the name, a tick and the order, so that each of these edits is shown to be dropped.
TEST_F(PresetEditorDialogTest, CancelAfterChangesGivesNothing) {
    auto task_ = PresetEditorDialog::edit(&m_window, task(), m_source, true);
    auto* dialog = waitForWindow<PresetEditorDialog>(QStringLiteral("presetEditorDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameInput(), QStringLiteral(" changed"));
    dialog->setTicked(QStringLiteral("due"), true);
    dialog->moveRow(0, 4);
    dialog->cancelButton()->click();
    const auto outcome = runToEnd(std::move(task_));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(*outcome.value, std::nullopt);
}

}  // namespace
