/*
 * Tests the preset manager dialog on a preset store: its layout, its two lists, and the flows that
 * create, edit, delete, reorder and import. The flows that ask something are tasks which pause at
 * a prompt or at the editor, so a test starts the flow, answers the window it opens, and then
 * awaits the task. A flow that ends with a preset to apply closes the manager, and chosenId gives
 * its id; template changes and edits of another preset leave it open. Results are read from the
 * rows and from the store.
 */
#include "presentation/widgets/presets/preset_manager_dialog.h"

#include "preset_store_fixture.h"
#include "preset_test_support.h"
#include "presentation/widgets/presets/preset_editor_dialog.h"
#include "support/coro_wait.h"
#include "support/file_triggers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The prompts share one object name, so in a flow that asks twice the answers must come in the
// order of the questions.
const QString kPrompt = QStringLiteral("presetPrompt");
const QString kEditor = QStringLiteral("presetEditorDialog");

class PresetManagerDialogTest : public PresetStoreTest {
protected:
    // The manager over the window, shown, with the active preset.
    PresetManagerDialog* openManager(const ViewPreset& active) {
        // Destroys the manager of an earlier call, so pointers to it or to its rows must not be
        // used after this.
        m_dialog = std::make_unique<PresetManagerDialog>(m_task, repo(), active, &m_window);
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        return m_dialog.get();
    }
    // Gives one string for each row, made from the labels that have text. A label without the
    // fullText property adds only its visible text.
    static QStringList rowTexts(const QList<QWidget*>& rows) {
        QStringList out;
        for (QWidget* row : rows) {
            QStringList parts;
            for (QLabel* label : row->findChildren<QLabel*>())
                if (!label->text().isEmpty()) parts << label->property("fullText").toString() + label->text();
            out << parts.join(QLatin1Char('|'));
        }
        return out;
    }
    // The name comes from the fullText property and not from the label's visible text, and is
    // joined with the count, as in "Base|3 fields". Each row must have both labels.
    QStringList shownPresets() const {
        QStringList out;
        for (QWidget* row : m_dialog->presetRows())
            out << row->findChild<QLabel*>(QStringLiteral("presetName"))->property("fullText").toString() +
                       QLatin1Char('|') + row->findChild<QLabel*>(QStringLiteral("presetFieldCount"))->text();
        return out;
    }
    // The tool button of a row by its tooltip.
    static QToolButton* rowButton(QWidget* row, const QString& tip) {
        for (QToolButton* b : row->findChildren<QToolButton*>())
            if (b->toolTip() == tip) return b;
        // ADD_FAILURE marks the test as failed and goes on, since a fatal assertion cannot be used
        // in a function that returns a value. The caller therefore has to check for null.
        ADD_FAILURE() << "no button " << tip.toStdString();
        return nullptr;
    }

    // Keeps the manager alive after it has closed, so that isVisible and chosenId can still be
    // read. It is destroyed before the base class's window, on which it was opened.
    std::unique_ptr<PresetManagerDialog> m_dialog;
};

TEST_F(PresetManagerDialogTest, SizeAndLayoutFollowTheWindow) {
    struct Case {
        QSize window;
        QSize dialog;
        bool narrow;
    };
    // The layout changes between 875 and 876. Two wide rows show the margins: a width of 876 gives
    // 860, 16 less, and a height of 500 gives 452, 48 less. The rest are bounds: 340 by 360 for
    // the smallest window, 420 wide when narrow, 980 wide otherwise, and 620 high.
    const Case cases[] = {
        {{300, 300}, {340, 360}, true},  {{700, 900}, {420, 620}, true},   {{875, 700}, {420, 620}, true},
        {{876, 700}, {860, 620}, false}, {{1200, 500}, {980, 452}, false}, {{2400, 2400}, {980, 620}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        EXPECT_EQ(PresetManagerDialog::sizeFor(c.window), c.dialog);
        EXPECT_EQ(PresetManagerDialog::narrowFor(c.window), c.narrow);
    }
    // 292 is about 34 percent of 860. The same share of 700 would be 238 and of 1100 it would be
    // 374, so these two expect 280 and 360 instead, a lower and an upper bound.
    EXPECT_EQ(PresetManagerDialog::templatesColumnWidth(860), 292);
    EXPECT_EQ(PresetManagerDialog::templatesColumnWidth(700), 280);
    EXPECT_EQ(PresetManagerDialog::templatesColumnWidth(1100), 360);

    PresetManagerDialog* wide = openManager(repo().getActivePreset(m_task));
    // This half needs the fixture's window to be at least 876 wide.
    EXPECT_FALSE(wide->narrow());
    EXPECT_EQ(wide->tabs(), nullptr);
    EXPECT_EQ(wide->templatesColumn()->width(), PresetManagerDialog::templatesColumnWidth(wide->width()));
    // 600 is on the narrow side of the limit. The manager is made anew for it, and presets and
    // templates are then tabs instead of columns.
    m_window.resize(600, 800);
    PresetManagerDialog* narrow = openManager(repo().getActivePreset(m_task));
    ASSERT_NE(narrow->tabs(), nullptr);
    EXPECT_EQ(narrow->tabs()->tabText(0), QStringLiteral("Presets"));
    EXPECT_EQ(narrow->tabs()->tabText(1), QStringLiteral("Templates"));
}

TEST_F(PresetManagerDialogTest, ListsPresetsAndTemplatesAndRefusesToDeleteBase) {
    // Makes Base before Two is stored, so that Base comes first in the list.
    repo().listPresets(m_task);
    const ViewPreset two = repo().savePreset(m_task, QStringLiteral("Two"), {"title", "status"});
    PresetManagerDialog* dialog = openManager(two);
    EXPECT_FALSE(dialog->loading());
    EXPECT_EQ(shownPresets(), (QStringList{"Base|3 fields", "Two|2 fields"}));
    ASSERT_EQ(dialog->templateRows().size(), 1);
    // The button is found by its tooltip, which also tells the user why it is disabled.
    QToolButton* deleteBase =
        rowButton(dialog->templateRows()[0], QStringLiteral("The Base template cannot be deleted."));
    ASSERT_NE(deleteBase, nullptr);
    EXPECT_FALSE(deleteBase->isEnabled());

    // Base is refused by name, without a question: the row named Base and a
    // template given that name alike.
    waitForTask(dialog->deletePreset(presetNamed(QStringLiteral("Base"))));
    // No prompt was answered before this, so the task could not have ended if it had asked.
    EXPECT_EQ(takeSnack(), QStringLiteral("The Base preset cannot be deleted."));
    waitForTask(dialog->deleteTemplate(repo().listTemplates(m_task)[0]));
    EXPECT_EQ(takeSnack(), QStringLiteral("The Base template cannot be deleted."));
    EXPECT_EQ(presetNames(), (QStringList{"Base", "Two"}));
    EXPECT_EQ(templateNames(), QStringList{"Base"});
    EXPECT_TRUE(dialog->isVisible());

    // Deleting another preset asks, then closes with the active preset.
    auto deleting = dialog->deletePreset(two);
    // The flow is held by its question, so awaiting the task before Delete is clicked would wait
    // in vain.
    QWidget* prompt = waitForWindow(kPrompt);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Delete preset?"));
    EXPECT_NE(prompt->findChild<QLabel*>(), nullptr);
    clickIn(kPrompt, QStringLiteral("Delete"));
    waitForTask(std::move(deleting));
    EXPECT_EQ(presetNames(), QStringList{"Base"});
    EXPECT_FALSE(dialog->isVisible());
    // The deleted preset was the active one, so the manager closes with Base, the preset that is
    // left.
    EXPECT_EQ(dialog->chosenId(), presetNamed(QStringLiteral("Base")).id());
}

TEST_F(PresetManagerDialogTest, NewTemplateNamesAreMadeUnique) {
    const ViewPreset base = repo().getActivePreset(m_task);
    repo().saveTemplateFromPreset(m_task, base, QStringLiteral("Weekly"));
    PresetManagerDialog* dialog = openManager(base);
    // Weekly is taken, so the first round stores "Weekly (2)" and the second "Weekly (3)". The
    // blanks around the typed name must go before the names are compared, or " Weekly " would
    // count as free.
    for (int i = 0; i < 2; ++i) {
        auto writing = dialog->savePresetToTemplate(base);
        clickIn(kPrompt, QStringLiteral("New template"));
        auto* prompt = waitForWindow(kPrompt);
        ASSERT_NE(prompt, nullptr);
        auto* name = prompt->findChild<QLineEdit*>();
        ASSERT_NE(name, nullptr);
        // The suggested name is that of the preset being written.
        EXPECT_EQ(name->text(), QStringLiteral("Base"));
        name->setText(QStringLiteral(" Weekly "));
        clickIn(kPrompt, QStringLiteral("OK"));
        waitForTask(std::move(writing));
    }
    // A blank name writes nothing.
    auto blank = dialog->savePresetToTemplate(base);
    clickIn(kPrompt, QStringLiteral("New template"));
    waitForWindow(kPrompt)->findChild<QLineEdit*>()->setText(QStringLiteral("   "));
    clickIn(kPrompt, QStringLiteral("OK"));
    waitForTask(std::move(blank));
    EXPECT_EQ(templateNames(), (QStringList{"Base", "Weekly", "Weekly (2)", "Weekly (3)"}));
    // Four rows: the open manager has listed the new templates too, not only the store.
    EXPECT_EQ(rowTexts(dialog->templateRows()).size(), 4);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PresetManagerDialogTest, LoadingATemplateIntoNewOrExistingPresets) {
    const ViewPreset base = repo().getActivePreset(m_task);
    // Mine has a group sort and Wide below has a grouping, so the test can tell which parts a
    // template replaces. Both are set in a second step through updatePreset, as savePreset is
    // given only a name and columns.
    const ViewPreset mine = repo().updatePreset(repo()
                                                    .savePreset(m_task, QStringLiteral("Mine"), {"note"})
                                                    .copyWith({.groupSorts = QMap<QString, bool>{{"status", false}}}));
    const ViewPreset wide = repo().updatePreset(repo()
                                                    .savePreset(m_task, QStringLiteral("Wide"), {"title", "note"})
                                                    .copyWith({.groupBy = QStringList{"title"}}));
    const ViewPreset templ = repo().saveTemplateFromPreset(m_task, wide, QStringLiteral("Wide view"));
    const ViewPreset baseTemplate = repo().listTemplates(m_task)[0];
    ASSERT_EQ(baseTemplate.name(), QStringLiteral("Base"));

    // Into new from Base while a preset Base exists.
    PresetManagerDialog* dialog = openManager(base);
    auto intoNew = dialog->importFromPickedTemplate(baseTemplate);
    clickIn(kPrompt, QStringLiteral("Into new"));
    waitForTask(std::move(intoNew));
    // The name Base is taken by a preset, so the new one gets a number, just as new templates do.
    const ViewPreset made = presetNamed(QStringLiteral("Base (2)"));
    EXPECT_EQ(dialog->chosenId(), made.id());
    EXPECT_EQ(repo().getActivePreset(m_task).id(), made.id());

    // Into existing keeps the name and the group sorts.
    dialog = openManager(base);
    // The manager was made anew, so the id it holds at the end can only come from this flow.
    auto intoExisting = dialog->importFromPickedTemplate(templ);
    clickIn(kPrompt, QStringLiteral("Into existing"));
    QWidget* choice = waitForWindow(kPrompt);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->windowTitle(), QStringLiteral("Choose preset"));
    // Answers the second question: the first asked where the template goes, this one which preset
    // takes it.
    clickIn(kPrompt, QStringLiteral("Mine"));
    waitForTask(std::move(intoExisting));
    const ViewPreset applied = presetNamed(QStringLiteral("Mine"));
    // The same id shows that Mine was changed in place. Its columns go from note to title and
    // note, and the grouping by title comes from the template, while the group sort on status is
    // its own.
    EXPECT_EQ(applied.id(), mine.id());
    EXPECT_EQ(applied.columns(), (QStringList{"title", "note"}));
    EXPECT_EQ(applied.groupBy(), QStringList{"title"});
    EXPECT_EQ(applied.groupSorts(), (QMap<QString, bool>{{"status", false}}));
    EXPECT_EQ(dialog->chosenId(), mine.id());
    EXPECT_EQ(repo().getActivePreset(m_task).id(), mine.id());
}

TEST_F(PresetManagerDialogTest, UpdatingATemplateFromAPresetKeepsItsName) {
    const ViewPreset base = repo().getActivePreset(m_task);
    repo().savePreset(m_task, QStringLiteral("Short"), {"note"});
    const ViewPreset weekly = repo().saveTemplateFromPreset(m_task, base, QStringLiteral("Weekly"));
    PresetManagerDialog* dialog = openManager(base);
    // The preset picked in the prompt is the source: the one column of Short replaces the three
    // that Weekly took from Base.
    auto updating = dialog->updateTemplateFromPreset(weekly);
    EXPECT_EQ(waitForWindow(kPrompt)->windowTitle(), QStringLiteral("Update template \"Weekly\""));
    clickIn(kPrompt, QStringLiteral("Short"));
    waitForTask(std::move(updating));
    const QList<ViewPreset> templates = repo().listTemplates(m_task);
    // Base is the first template and Weekly the second, so index 1 below is Weekly.
    ASSERT_EQ(templates.size(), 2);
    EXPECT_EQ(templates[1].name(), QStringLiteral("Weekly"));
    EXPECT_EQ(templates[1].columns(), QStringList{"note"});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PresetManagerDialogTest, DraggingTheLastPresetToTheTopShowsAndStoresTheNewOrder) {
    const ViewPreset base = repo().getActivePreset(m_task);
    // The rows are then Base, A, B, C, so index 3 is C.
    for (const char* name : {"A", "B", "C"}) repo().savePreset(m_task, QLatin1String(name), {"title"});
    PresetManagerDialog* dialog = openManager(base);
    QList<QWidget*> rows = dialog->presetRows();
    ASSERT_EQ(rows.size(), 4);
    auto* handle = rows[3]->findChild<QLabel*>(QStringLiteral("dragHandle"));
    ASSERT_NE(handle, nullptr);
    // The handle gets both mouse events, so the drop point has to be in its coordinates. The point
    // lies 2 pixels below the top of row 0, which is a negative y as seen from the handle in row
    // 3.
    const QPoint top = handle->mapFromGlobal(rows[0]->mapToGlobal(QPoint(10, 2)));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, top);
    // Checked without a wait: the rows and the store must have the new order by the time
    // mouseRelease returns.
    EXPECT_EQ(shownPresets(), (QStringList{"C|1 fields", "Base|3 fields", "A|1 fields", "B|1 fields"}));
    EXPECT_EQ(presetNames(), (QStringList{"C", "Base", "A", "B"}));
    // Reads the table itself, because the names alone show only the order. After the move the
    // positions must run from 1 to 4 without a gap or a duplicate, so the rows that moved down are
    // renumbered too.
    const SqlRows stored = exec().rawQuery(
        QStringLiteral("SELECT name, sort_order FROM view_preset WHERE is_template = 0 ORDER BY sort_order"));
    QStringList positions;
    for (const SqlRow& row : stored) positions << row.at(0).toText() + QLatin1Char('=') + row.at(1).toText();
    EXPECT_EQ(positions, (QStringList{"C=1", "Base=2", "A=3", "B=4"}));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PresetManagerDialogTest, EditingTheActivePresetClosesEditingAnotherStaysOpen) {
    const ViewPreset base = repo().getActivePreset(m_task);
    const ViewPreset other = repo().savePreset(m_task, QStringLiteral("Other"), {"title"});
    // Sets the store's active preset to the one the manager is given; the two have to agree, as
    // the test rests on which preset is active.
    repo().setActivePreset(m_task, base.id());
    PresetManagerDialog* dialog = openManager(base);

    auto editOther = dialog->edit(other);
    auto* editor = waitForWindow<PresetEditorDialog>(kEditor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameInput()->text(), QStringLiteral("Other"));
    editor->nameInput()->setText(QStringLiteral("Renamed"));
    editor->setTicked(QStringLiteral("note"), true);
    editor->saveButton()->click();
    waitForTask(std::move(editOther));
    EXPECT_TRUE(dialog->isVisible());
    // The manager that stayed open shows the new name, and the count goes from 1 to 2 with the
    // added note.
    EXPECT_EQ(shownPresets(), (QStringList{"Base|3 fields", "Renamed|2 fields"}));

    auto editActive = dialog->edit(base);
    editor = waitForWindow<PresetEditorDialog>(kEditor);
    ASSERT_NE(editor, nullptr);
    // Base has three fields, so without title it keeps status and note.
    editor->setTicked(QStringLiteral("title"), false);
    editor->saveButton()->click();
    waitForTask(std::move(editActive));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->chosenId(), base.id());
    EXPECT_EQ(presetNamed(QStringLiteral("Base")).columns(), (QStringList{"status", "note"}));
}

TEST_F(PresetManagerDialogTest, NewPresetStartsFromTheActivePresetAndIsActivated) {
    const ViewPreset active = repo().savePreset(m_task, QStringLiteral("Active"), {"note", "title"});
    PresetManagerDialog* dialog = openManager(active);
    // The button starts the flow, so the test holds no task to await; it waits for the manager's
    // window to go instead.
    dialog->newButton()->click();
    auto* editor = waitForWindow<PresetEditorDialog>(kEditor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameInput()->text(), QStringLiteral("New preset"));
    // The active preset's columns lead the list in their own order, note before title. Saving
    // without a change then stores just these two.
    EXPECT_EQ(editor->fieldOrder().mid(0, 2), (QStringList{"note", "title"}));
    editor->saveButton()->click();
    ASSERT_TRUE(waitGone(QStringLiteral("presetManagerDialog")));
    const ViewPreset made = presetNamed(QStringLiteral("New preset"));
    EXPECT_EQ(made.columns(), (QStringList{"note", "title"}));
    EXPECT_EQ(dialog->chosenId(), made.id());
    EXPECT_EQ(repo().getActivePreset(m_task).id(), made.id());
}

TEST_F(PresetManagerDialogTest, AFlowStopsWhenTheManagerIsGone) {
    const ViewPreset base = repo().getActivePreset(m_task);
    const ViewPreset other = repo().savePreset(m_task, QStringLiteral("Other"), {"title"});
    PresetManagerDialog* dialog = openManager(base);
    auto deleting = dialog->deletePreset(other);
    QWidget* prompt = waitForWindow(kPrompt);
    ASSERT_NE(prompt, nullptr);
    // The pointer is taken before the manager closes and used afterwards, so the question has to
    // outlive the closing.
    QAbstractButton* confirm = buttonNamed(prompt, QStringLiteral("Delete"));
    // Closes the manager while deletePreset still waits for its answer. When Delete is clicked
    // after that, the flow must end without touching the store, and chosenId stays empty because
    // Close itself sets no id.
    dialog->closeButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    waitForTask(std::move(deleting));
    EXPECT_EQ(presetNames(), (QStringList{"Base", "Other"}));
    EXPECT_EQ(dialog->chosenId(), std::nullopt);
}

// Failures of the store: the list shows its message with Retry; a failed
// write shows its text and lists again, and the manager stays open.
TEST_F(PresetManagerDialogTest, StoreFailuresAreShownAndTheManagerStaysOpen) {
    exec().rawUpdate(QStringLiteral("ALTER TABLE view_preset_active RENAME TO parked"));
    // An empty preset is given because the active one cannot be read while its table is renamed.
    PresetManagerDialog* dialog = openManager(ViewPreset());
    EXPECT_FALSE(dialog->loading());
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Preset tables are missing in DB. Update the template DB."));
    EXPECT_TRUE(dialog->retryButton()->isVisible());
    exec().rawUpdate(QStringLiteral("ALTER TABLE parked RENAME TO view_preset_active"));
    // Retry lists at once, so the message and the rows are checked without a wait.
    dialog->retryButton()->click();
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_EQ(shownPresets(), QStringList{"Base|3 fields"});

    const ViewPreset base = repo().getActivePreset(m_task);
    const ViewPreset other = repo().savePreset(m_task, QStringLiteral("Other"), {"title"});
    repo().setActivePreset(m_task, base.id());
    const ViewPreset weekly = repo().saveTemplateFromPreset(m_task, base, QStringLiteral("Weekly"));
    dialog = openManager(base);
    // Has to come after the presets and templates above are stored, as writes are to fail from
    // here on.
    refuseWrites();
    letFileTriggersRun(*exec().connection());
    // This trigger and the next one cover view_template, one for deleting and one for adding.
    // RAISE(ABORT) undoes the statement and gives the text that the snack bar must contain.
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER refuse_template BEFORE DELETE ON view_template BEGIN SELECT "
                       "RAISE(ABORT, 'refused by trigger'); END"));
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER refuse_new_template BEFORE INSERT ON view_template BEGIN SELECT "
                       "RAISE(ABORT, 'refused by trigger'); END"));

    // flow starts the task and answer deals with the windows it opens, while the task waits. Both
    // are functions, so nothing runs before the loop reaches the case.
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> flow;
        std::function<void()> answer;
    };
    const Case cases[] = {
        {"edit", [&] { return dialog->edit(other); },
         [] {
             auto* editor = waitForWindow<PresetEditorDialog>(kEditor);
             editor->nameInput()->setText(QStringLiteral("Else"));
             editor->saveButton()->click();
         }},
        {"delete", [&] { return dialog->deletePreset(other); }, [] { clickIn(kPrompt, QStringLiteral("Delete")); }},
        {"delete template", [&] { return dialog->deleteTemplate(weekly); },
         [] { clickIn(kPrompt, QStringLiteral("Delete")); }},
        {"apply template", [&] { return dialog->importFromPickedTemplate(weekly); },
         [] {
             clickIn(kPrompt, QStringLiteral("Into existing"));
             clickIn(kPrompt, QStringLiteral("Other"));
         }},
        {"import template", [&] { return dialog->importFromPickedTemplate(weekly); },
         [] { clickIn(kPrompt, QStringLiteral("Into new")); }},
        {"write template", [&] { return dialog->savePresetToTemplate(other); },
         [] {
             clickIn(kPrompt, QStringLiteral("New template"));
             // A name that is not in use yet, so a clash of names cannot be what stops the write.
             waitForWindow(kPrompt)->findChild<QLineEdit*>()->setText(QStringLiteral("Monthly"));
             clickIn(kPrompt, QStringLiteral("OK"));
         }},
    };
    // One manager serves all the cases, so each failure must leave it open, with the same rows,
    // for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = c.flow();
        c.answer();
        waitForTask(std::move(flow));
        EXPECT_TRUE(dialog->isVisible());
        // Looks for the trigger's text within the message, which may have other words around it.
        EXPECT_TRUE(takeSnack().contains(QStringLiteral("refused by trigger")));
        EXPECT_EQ(shownPresets(), (QStringList{"Base|3 fields", "Other|1 fields"}));
        // A failed flow gives no preset to apply.
        EXPECT_EQ(dialog->chosenId(), std::nullopt);
    }

    // Weekly is still there after the refused delete, and Monthly was not added.
    EXPECT_EQ(templateNames(), (QStringList{"Base", "Weekly"})) << "no template was written";

    // A failed reorder shows the stored order again, and the error.
    dialog->reorderPresets(1, 0);
    // Moving Other above Base was refused, so the rows must be back in the stored order and not in
    // the one that was asked for.
    EXPECT_TRUE(takeSnack().contains(QStringLiteral("refused by trigger")));
    EXPECT_EQ(shownPresets(), (QStringList{"Base|3 fields", "Other|1 fields"}));
}

}  // namespace
