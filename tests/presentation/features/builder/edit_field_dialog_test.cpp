/*
 * Drives EditFieldDialog with clicks and keys and checks the result it hands back, the code panel
 * beside its settings and how it fits the screen. A test fills an EditFieldInputs, builds the
 * dialog, changes it and calls save(); result() stays empty while saving is refused. Settings flow
 * into the code until the user edits the code, which then decides. Rows and code may be rebuilt on
 * the event loop, so the tests call processEvents and look widgets up again before reading them.
 * One test covers the delete text of BuilderFieldEditDialogBox.
 */
#include "presentation/features/builder/base_filter_field_row.h"
#include "presentation/features/builder/builder_field_edit_dialog_box.h"
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/edit_field_dialog.h"
#include "presentation/features/builder/filter_operation_row.h"
#include "presentation/features/builder/lookup_settings_section.h"
#include "presentation/features/builder/pick_path_row.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "presentation/features/builder/section_header_with_join.h"
#include "presentation/features/builder/trigger_row_editor.h"

#include "support/screen_look.h"
#include "support/utf8_text.h"
#include "support/named_child.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>

using namespace builder;

namespace {

// Passed as the screen size, so the layout does not depend on the machine the tests run on. It
// leaves room for both panes side by side.
const QSize kWide(1600, 1000);

// The label also serves as the label path, so a nested node has to be given its full path as
// label, as in "Customer → Name".
PathNode node(const char* path, const char* label, QList<PathNode> children = {}) {
    PathNode n;
    n.dottedPath = t(path);
    n.label = t(label);
    n.labelPath = t(label);
    n.setChildren(std::move(children));
    return n;
}

// The tree and its label lookup are made from the same nodes, so they agree. The list is used
// twice and must not be moved into the first.
PathTreeResult tree(QList<PathNode> nodes) { return {nodes, PathLabels(nodes)}; }

// A lookup field "customer" of orders with one base condition, one
// relation pair and one trigger.
EditFieldInputs lookupInputs() {
    EditFieldInputs in;
    in.field.id = 3;
    in.field.entityKey = t("orders");
    in.field.name = t("customer");
    in.field.label = t("Customer");
    in.field.type = t("int");
    // Deliberately none of the widths the dialog offers; the test of stored widths relies on that.
    in.field.width = 0.4;
    LookupRow lookup;
    lookup.id = 1;
    lookup.entityKey = t("orders");
    lookup.fieldName = t("customer");
    lookup.lookupEntity = t("clients");
    // Display fields are stored as technical names joined by "|". The dialog accepts them typed as
    // labels with commas and turns them back into this form.
    lookup.labelField = t("name|city");
    in.lookup = lookup;
    // This tree goes on through the customer relation to customer.name, while the own tree below
    // stops at the fields of the table itself.
    in.tableTree =
        tree({node("code", "Code"), node("customer", "Customer", {node("customer.name", "Customer → Name")})});
    in.tableOwnTree = tree({node("code", "Code"), node("customer", "Customer")});
    in.lookupTree = tree({node("name", "Name"), node("city", "City")});
    in.lookupOwnTree = in.lookupTree;
    in.triggerTree = tree({node("code", "Code"), node("total", "Total")});
    // In order: field, scope, operation, value. isNull compares with nothing, so its value is
    // absent rather than empty, and its row has no value box.
    in.baseFilter.seeds << FilterSeed{t("city"), t("lookup"), t("isNull"), std::nullopt};
    // The source field of the table comes first, the target field of the looked-up table second.
    in.crossFilter.seeds << CrossFilterSeed{t("code"), t("name")};
    // The target has to be in triggerTree for its row to show the label "Total".
    in.triggers << TriggerRule{t("total"), t("1")};
    return in;
}

// A plain text field "note" of orders, with nothing attached.
EditFieldInputs plainInputs() {
    EditFieldInputs in;
    in.field.id = 4;
    in.field.entityKey = t("orders");
    in.field.name = t("note");
    in.field.label = t("Note");
    in.field.type = t("text");
    in.field.width = 1.0;
    in.tableTree = tree({node("code", "Code"), node("note", "Note")});
    // There is no relation to follow here, so the full tree, the own tree and the trigger tree are
    // the same.
    in.tableOwnTree = in.tableTree;
    in.triggerTree = in.tableTree;
    return in;
}

// Clicks the box's indicator, where a click toggles it.
void toggle(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// Selecting first makes the typed keys replace the old text. The text must not be empty: no key
// would be sent and the old content would stay.
void typeInto(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Replaces the code as the user would.
void typeCode(EditFieldDialog& d, const QString& text) {
    // Real key events stand for an edit by the user, after which codeEdited() must be true. Select
    // all and delete come first, so nothing of the generated code is left around the typed text.
    QPlainTextEdit* editor = d.codePanel()->editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
}

TEST(EditFieldDialogTest, PlacingTheCursorInTheCodeKeepsSettingsChanges) {
    EditFieldDialog d(lookupInputs(), {}, nullptr, kWide);
    d.show();
    // The click goes to the viewport, since that is the part of a QPlainTextEdit that receives the
    // mouse.
    QTest::mouseClick(d.codePanel()->editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(d.codePanel()->editor(), Qt::Key_Down);
    // If moving the cursor counted as an edit, the code would stop following the settings. Its old
    // "readonly": false would then win over the box toggled next.
    EXPECT_FALSE(d.codeEdited());
    toggle(child<QCheckBox>(*d.settingsContent(), "fieldReadonly"));
    QApplication::processEvents();
    d.save();
    ASSERT_TRUE(d.result());
    EXPECT_TRUE(d.result()->readonly);
}

TEST(EditFieldDialogTest, CodeFollowsTheSettingsUntilTheUserEditsIt) {
    EditFieldDialog d(lookupInputs(), {}, nullptr, kWide);
    d.show();
    EXPECT_TRUE(d.codePanel()->code().contains(t("\"readonly\": false")));
    // Typing into a box reaches the code at the next rebuild only.
    typeInto(child<QLineEdit>(*d.settingsContent(), "fieldLabel"), t("Client"));
    QApplication::processEvents();
    EXPECT_TRUE(d.codePanel()->code().contains(t("\"label\": \"Customer\"")));
    // A toggle rebuilds the code, and the rebuild picks up the label typed before it as well.
    toggle(child<QCheckBox>(*d.settingsContent(), "fieldReadonly"));
    QApplication::processEvents();
    EXPECT_TRUE(d.codePanel()->code().contains(t("\"readonly\": true")));
    EXPECT_TRUE(d.codePanel()->code().contains(t("\"label\": \"Client\"")));

    // From the first edit on the code stays as typed and decides.
    typeCode(d, t(R"({"label": "Typed", "hidden": true})"));
    EXPECT_TRUE(d.codeEdited());
    // This toggle comes after the edit, so it must not rebuild the code over the typed text.
    toggle(child<QCheckBox>(*d.settingsContent(), "fieldNullable"));
    QApplication::processEvents();
    EXPECT_EQ(d.codePanel()->code(), t(R"({"label": "Typed", "hidden": true})"));
    d.save();
    ASSERT_TRUE(d.result());
    EXPECT_EQ(d.result()->label, t("Typed"));
    EXPECT_TRUE(d.result()->hidden);
    // The typed code has no "readonly" key, so the value toggled in the settings before the edit
    // stands.
    EXPECT_TRUE(d.result()->readonly);
    // The display format was left out of the code: none.
    EXPECT_EQ(d.result()->displayFormat, std::nullopt);
}

TEST(EditFieldDialogTest, RefusedCodeKeepsTheDialogOpenWithItsError) {
    struct Case {
        const char* code;
        const char* error;
    };
    for (const Case& c :
         {Case{"[1]", "Field code must be a JSON object."}, Case{"{oops", "JSON format error."},
          Case{R"({"type": "text"})", "Changing type is temporarily disabled. Delete the field and create it again."},
          Case{R"({"label": ""})", "label is required."},
          Case{R"({"name": "a b"})",
               "Use letters, digits and underscores without spaces. The technical name must be no "
               "longer than 63 UTF-8 bytes; the display label may contain spaces."}}) {
        // A fresh dialog for each case, so no text or error is left from the one before. The
        // stored type is int, which is why "type": "text" counts as a change of type.
        EditFieldDialog d(lookupInputs(), {}, nullptr, kWide);
        d.show();
        typeCode(d, t(c.code));
        d.save();
        EXPECT_FALSE(d.result()) << c.code;
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.codePanel()->errorLabel()->text(), t(c.error));
        // The next change of the code clears it.
        QTest::keyClick(d.codePanel()->editor(), Qt::Key_Space);
        // The error may be cleared either by emptying the label or by hiding it; both pass.
        EXPECT_TRUE(d.codePanel()->errorLabel()->text().isEmpty() || d.codePanel()->errorLabel()->isHidden());
    }
}

TEST(EditFieldDialogTest, ABlankLabelMakesSaveDoNothing) {
    EditFieldDialog d(lookupInputs(), {}, nullptr, kWide);
    d.show();
    typeInto(child<QLineEdit>(*d.settingsContent(), "fieldLabel"), t("   "));
    d.save();
    EXPECT_FALSE(d.result());
    EXPECT_TRUE(d.isVisible());
    // A blank label in the box is refused silently, whereas an empty label in the code gives
    // "label is required.".
    EXPECT_TRUE(d.saveError()->isHidden());
}

TEST(EditFieldDialogTest, ARefusedTriggerKeepsTheDialogOpenWithItsTarget) {
    int asked = 0;
    // save() calls this with the result it is about to hand back. A returned refusal keeps the
    // dialog open, nullopt lets the save through. The counter is captured by reference and must
    // outlive the dialog, so it is declared first.
    EditFieldDialog d(
        lookupInputs(),
        [&asked](const EditFieldResult& r) -> std::optional<FieldSaveRefusal> {
            ++asked;
            EXPECT_EQ(r.triggers.size(), 1);
            // A refusal that names a target is worded around it: total and "no such column: total"
            // become "Trigger target cannot be used: total (no such column: total)". The next one
            // has no target and is shown as it stands.
            if (asked == 1) return FieldSaveRefusal{t("total"), t("no such column: total")};
            if (asked == 2) return FieldSaveRefusal{std::nullopt, t("Invalid expression: x")};
            return std::nullopt;
        },
        nullptr, kWide);
    d.show();
    d.save();
    EXPECT_FALSE(d.result());
    EXPECT_FALSE(d.saveError()->isHidden());
    EXPECT_EQ(d.saveError()->text(), t("Trigger target cannot be used: total (no such column: total)"));
    // Nothing was changed in between: a refusal is not remembered, and save() asks again each
    // time.
    d.save();
    EXPECT_EQ(d.saveError()->text(), t("Invalid expression: x"));
    d.save();
    EXPECT_TRUE(d.result());
}

TEST(EditFieldDialogTest, AStoredWidthOutsideTheChoicesIsKeptUntilOneIsPicked) {
    EditFieldDialog d(lookupInputs(), {}, nullptr, kWide);
    d.show();
    QComboBox* width = child<QComboBox>(*d.settingsContent(), "fieldWidth");
    // No entry stands for 0.4, so none is selected, and saving must not replace the stored width
    // with one of the choices.
    EXPECT_EQ(width->currentIndex(), -1);
    // The type is locked here just as in the code, where changing it is refused.
    EXPECT_FALSE(child<QComboBox>(*d.settingsContent(), "fieldType")->isEnabled());
    d.save();
    ASSERT_TRUE(d.result());
    EXPECT_EQ(d.result()->width, 0.4);

    EditFieldDialog picked(lookupInputs(), {}, nullptr, kWide);
    picked.show();
    QComboBox* box = child<QComboBox>(*picked.settingsContent(), "fieldWidth");
    // setCurrentIndex does not emit activated, which Qt sends for a choice by the user, so the
    // test emits it itself. Entry 3 stands for the width 0.5.
    box->setCurrentIndex(3);
    emit box->activated(3);
    picked.save();
    ASSERT_TRUE(picked.result());
    EXPECT_EQ(picked.result()->width, 0.5);
}

TEST(EditFieldDialogTest, TheLookupSectionEditsItsRows) {
    EditFieldDialog d(lookupInputs(), {}, nullptr, kWide);
    d.show();
    // One row: no join dropdown.
    auto headers = d.settingsContent()->findChildren<SectionHeaderWithJoin*>();
    // The first header belongs to the base conditions, the second to the relation pairs.
    ASSERT_EQ(headers.size(), 2);
    EXPECT_FALSE(headers[0]->joinBox());
    QTest::mouseClick(child<QPushButton>(*d.settingsContent(), "baseFilterAdd"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(d.settings().baseFilters.size(), 2);
    // A new condition starts without a field, on the lookup side, with "eq" and an empty value.
    // That value is present, unlike the nullopt of the isNull condition.
    EXPECT_EQ(d.settings().baseFilters[1], (FilterSeed{QString(), t("lookup"), t("eq"), QString()}));
    // Adding a row may have replaced the headers, so the earlier pointers are not used again. With
    // two conditions there is something to join, and the dropdown appears.
    headers = d.settingsContent()->findChildren<SectionHeaderWithJoin*>();
    ASSERT_TRUE(headers[0]->joinBox());
    headers[0]->joinBox()->setCurrentIndex(1);
    emit headers[0]->joinBox()->activated(1);
    QApplication::processEvents();
    EXPECT_EQ(d.settings().baseJoin, t("or"));

    // Switching the first row's source clears its field.
    auto fieldRows = d.settingsContent()->findChildren<BaseFilterFieldRow*>();
    ASSERT_EQ(fieldRows.size(), 2);
    EXPECT_EQ(fieldRows[0]->fieldRow()->valueLabel()->text(), t("City"));
    // Entry 1 is the scope "self". The chosen "city" is a field of the looked-up table and is not
    // in this table's tree, so it cannot be kept.
    fieldRows[0]->sourceBox()->setCurrentIndex(1);
    emit fieldRows[0]->sourceBox()->activated(1);
    QApplication::processEvents();
    EXPECT_EQ(d.settings().baseFilters[0].scope, t("self"));
    EXPECT_TRUE(d.settings().baseFilters[0].field.isEmpty());

    // "Empty" has no value box; a value typed into the second row is kept.
    auto operations = d.settingsContent()->findChildren<FilterOperationRow*>();
    ASSERT_EQ(operations.size(), 2);
    // The first row still has isNull as its operation.
    EXPECT_FALSE(operations[0]->valueBox());
    QTest::keyClicks(operations[1]->valueBox(), t("7"));
    // Read without processEvents: a typed value is in the settings at once, even though the code
    // would show it later.
    EXPECT_EQ(d.settings().baseFilters[1].value, t("7"));
    QTest::mouseClick(operations[0]->deleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(d.settings().baseFilters.size(), 1);
    // The join stays what it was with one row left.
    EXPECT_EQ(d.settings().baseJoin, t("or"));

    // Relation pairs: "Add condition" appends an empty pair whose target
    // waits for a source.
    QTest::mouseClick(child<QPushButton>(*d.settingsContent(), "crossFilterAdd"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(d.settings().crossFilters.size(), 2);
    auto pickRows = d.settingsContent()->findChildren<PickPathRow*>();
    QStringList shown;
    QList<bool> enabled;
    for (PickPathRow* row : pickRows) {
        // findChildren goes down through all levels and also finds pick rows nested in other
        // editors. Those placed directly in the lookup section are the relation pairs.
        if (row->parentWidget()->objectName() != t("lookupSettingsSection")) continue;
        shown << row->valueLabel()->text();
        enabled << row->chooseButton()->isEnabled();
    }
    EXPECT_EQ(shown, (QStringList{"Code", "Name", "Select field", "Select field"}));
    // Two rows for each pair, source then target. The last is the target of the new pair, locked
    // until its source is chosen.
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, false}));

    // Display fields typed with a label.
    typeInto(child<QLineEdit>(*d.settingsContent(), "lookupLabelFields"), t("City, name"));
    toggle(child<QCheckBox>(*d.settingsContent(), "lookupSearch"));
    QApplication::processEvents();
    EXPECT_TRUE(d.codePanel()->code().contains(t("\"lookup_enable_search\": true")));
    d.save();
    ASSERT_TRUE(d.result());
    // "City" was matched by its label and "name" by its technical name; both end up as technical
    // names.
    EXPECT_EQ(d.result()->lookupLabelFields, t("city|name"));
    EXPECT_TRUE(d.result()->lookupEnableSearch);
    // The pair still without fields is handed back too, not dropped.
    EXPECT_EQ(d.result()->crossFilters.size(), 2);
}

TEST(EditFieldDialogTest, TriggerRowsAreAddedShownAndRemoved) {
    EditFieldInputs in = lookupInputs();
    // Without a lookup the dialog has no lookup section at all.
    in.lookup.reset();
    in.triggers.clear();
    EditFieldDialog d(in, {}, nullptr, kWide);
    d.show();
    EXPECT_FALSE(d.settingsContent()->findChild<LookupSettingsSection*>());
    EXPECT_TRUE(child<QLabel>(*d.settingsContent(), "triggersEmpty"));
    QTest::mouseClick(child<QPushButton>(*d.settingsContent(), "triggerAdd"), Qt::LeftButton);
    QApplication::processEvents();
    auto rows = d.settingsContent()->findChildren<TriggerRowEditor*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->targetRow()->valueLabel()->text(), t("Select field"));
    // A formula can be edited once the trigger has a target; until then the code shows the target
    // as null.
    EXPECT_FALSE(rows[0]->formulaButton()->isEnabled());
    EXPECT_TRUE(d.codePanel()->code().contains(t(R"("target": null)")));
    QTest::mouseClick(rows[0]->deleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(d.settings().triggers.isEmpty());

    // This dialog is not shown: its rows exist from construction on. The list is filled again,
    // since the old pointers belong to the first dialog.
    EditFieldDialog stored(lookupInputs(), {}, nullptr, kWide);
    rows = stored.settingsContent()->findChildren<TriggerRowEditor*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->targetRow()->valueLabel()->text(), t("Total"));
    EXPECT_TRUE(rows[0]->formulaButton()->isEnabled());
    EXPECT_EQ(rows[0]->exprLabel()->text(), t("1"));
}

TEST(EditFieldDialogTest, NarrowScreensShowThePanesAsTabs) {
    EditFieldDialog wide(lookupInputs(), {}, nullptr, kWide);
    EXPECT_FALSE(wide.split()->tabs());
    EXPECT_EQ(EditFieldDialog::layoutFor(kWide).content, QSize(920, 560));
    EditFieldDialog narrow(lookupInputs(), {}, nullptr, QSize(480, 800));
    ASSERT_TRUE(narrow.split()->tabs());
    // The content does not shrink in step with the screen: 480 wide gives 422, but 300 wide still
    // gives 300.
    EXPECT_EQ(EditFieldDialog::layoutFor(QSize(480, 800)).content, QSize(422, 496));
    EXPECT_EQ(EditFieldDialog::layoutFor(QSize(300, 400)).content, QSize(300, 320));

    // A large screen, but a window that leaves no room for two panes side
    // by side: tabs.
    QWidget window;
    // The window is declared before the dialogs that have it as parent. Locals are destroyed in
    // reverse order, so the dialogs go first and the window does not delete objects on the stack.
    window.resize(460, 620);
    EditFieldDialog overSmall(lookupInputs(), {}, &window, kWide);
    EXPECT_TRUE(overSmall.split()->tabs());
    window.resize(1280, 800);
    EditFieldDialog overLarge(lookupInputs(), {}, &window, kWide);
    EXPECT_FALSE(overLarge.split()->tabs());
}

// Without an impact there is one line. Otherwise each kind of use adds a line with its names
// joined by commas, between an introduction and the advice to cancel.
TEST(BuilderFieldEditDialogBoxTest, DeleteTextListsTheImpact) {
    EXPECT_EQ(BuilderFieldEditDialogBox::deleteFieldText(t("Due"), {}),
              QStringList{t("Field \"Due\" will be deleted from metadata.")});
    BuilderFieldDeleteImpact impact;
    impact.calendarViews = {t("Visits"), t("Shifts")};
    impact.resourceRules = {t("Rooms")};
    EXPECT_EQ(BuilderFieldEditDialogBox::deleteFieldText(t("Due"), impact),
              (QStringList{t("Field \"Due\" will be deleted from metadata."), t("This field is used in settings."),
                           t("Deleting this field will change or remove calendar: Visits, Shifts."),
                           t("Deleting this field will change, disable, or remove rule: Rooms."),
                           t("You can cancel deletion and first adjust the calendar or rule to use another field.")}));
}

// A pane as far as it shows: every visible widget of `content` lies within
// its scroll area's viewport across, and the viewport within the dialog.
void expectShownWhole(EditFieldDialog& d, QWidget* content, const std::string& label) {
    // A scroll area makes its content a child of its viewport, so the parent is the visible part.
    QWidget* viewport = content->parentWidget();
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(viewport);
    const QRect port(viewport->mapTo(&d, QPoint(0, 0)), viewport->size());
    EXPECT_TRUE(d.rect().contains(port)) << label << " viewport " << port.x() << "+" << port.width() << " in "
                                         << d.width();
    EXPECT_LE(content->width(), viewport->width()) << label;
    for (QWidget* w : content->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        // QRect::right() is left plus width minus one, so a widget of 100 pixels at 0 ends at 99
        // and just fits a viewport of 100. Height is not checked, as the pane may scroll down.
        EXPECT_TRUE(r.left() >= 0 && r.right() < viewport->width())
            << label << " " << w->metaObject()->className() << " " << w->objectName().toStdString() << " at "
            << r.left() << ".." << r.right() << " in " << viewport->width();
    }
}

// The dialog at each size, in the app's light and dark themes, English and
// Russian: no button or one-line label is cut, and the Settings pane shows
// whole across. With BRELLOQUIN_RENDER_DIR set, each is saved
// there as a PNG.
TEST(EditFieldDialogTest, FitsItsTextsInBothLanguagesAndThemes) {
    forEachScreenLook([](const ScreenLook& look) {
        EditFieldInputs in = lookupInputs();
        in.computedFormula = t("{t}.\"code\"");
        in.field.defaultExpr = t("date('now')");
        // Wide over a large main window; as tabs for a small screen; sized
        // for the screen it stands on (the offscreen one, 800 by 600), alone
        // and over a main window of its smallest size.
        QWidget largeWindow;
        largeWindow.resize(kWide);
        largeWindow.show();
        EditFieldDialog wide(in, {}, &largeWindow, kWide);
        EditFieldDialog narrow(in, {}, nullptr, QSize(480, 800));
        // No screen size is given, so the dialog takes the screen it stands on.
        EditFieldDialog onScreen(in, {}, nullptr);
        QWidget smallestWindow;
        smallestWindow.resize(460, 620);
        smallestWindow.show();
        EditFieldDialog overSmallest(in, {}, &smallestWindow);
        EditFieldDialog plainWide(plainInputs(), {}, &largeWindow, kWide);
        EditFieldDialog plainNarrow(plainInputs(), {}, nullptr, QSize(480, 800));
        // The map is ordered by address, so it serves just to find names; the loop has its own
        // list to keep a fixed order.
        const std::map<EditFieldDialog*, const char*> names{{&wide, "wide"},
                                                            {&narrow, "narrow"},
                                                            {&onScreen, "screen"},
                                                            {&overSmallest, "smallest"},
                                                            {&plainWide, "plain_wide"},
                                                            {&plainNarrow, "plain_narrow"}};
        for (EditFieldDialog* dialog : {&wide, &narrow, &onScreen, &overSmallest, &plainWide, &plainNarrow}) {
            dialog->show();
            // Sizes are settled while events are processed, so this must come before any width is
            // measured.
            QApplication::processEvents();
            const std::string label = look.name() + "_" + names.at(dialog);
            expectShownWhole(*dialog, dialog->settingsContent(), label + " settings");
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                if (!b->isVisible()) continue;
                EXPECT_GE(b->width(), b->minimumSizeHint().width()) << label << " " << b->text().toStdString();
            }
            for (QLabel* l : dialog->findChildren<QLabel*>()) {
                // A wrapping label may break into more lines instead of being cut, so its width
                // proves nothing.
                if (!l->isVisible() || l->wordWrap()) continue;
                EXPECT_GE(l->width(), l->minimumSizeHint().width()) << label << " " << l->text().toStdString();
            }
            saveRender(dialog, QString::fromStdString(label + "_edit_field"));
            // The whole Settings pane, below its scrolled edge too.
            saveRender(dialog->settingsContent(), QString::fromStdString(label + "_edit_field_settings"));
            // tabs() is null when the panes stand side by side. With tabs, the code page has to be
            // brought to the front before its check below, which skips widgets that are not
            // visible.
            if (dialog->split()->tabs()) {
                dialog->split()->tabs()->setCurrentIndex(1);
                QApplication::processEvents();
                saveRender(dialog, QString::fromStdString(label + "_edit_field_code"));
            }
            expectShownWhole(*dialog, dialog->codePanel(), label + " code");
            dialog->hide();
        }
        // Proves that the Russian texts were really the ones measured.
        if (look.russian) {
            EXPECT_EQ(narrow.split()->tabs()->tabText(0), t("Настройки"));
            EXPECT_EQ(child<QCheckBox>(*wide.settingsContent(), "fieldShown")->text(), t("Отображать в форме"));
        }
    });
}

}  // namespace
