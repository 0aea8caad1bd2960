/*
 * Shows a real form at a fixed width and checks what the user sees of it: the geometry of rows,
 * the tabs, which buttons are enabled, the order of keyboard focus and the place of embedded
 * collections. A test calls showForm first and then selects a record or opens a draft through the
 * host. Later changes also go through the host, and the test reads their effect from the form's
 * widgets or from what the host recorded.
 */
#include "record_form_fixture.h"

#include "presentation/widgets/record_form/date_field_editor.h"
#include "presentation/widgets/record_form/field_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using DynamicFormLayoutTest = RecordFormTest;

TEST_F(DynamicFormLayoutTest, ItemsFlowInRowsOfSnappedWidths) {
    DynamicForm& form = showForm(1000);
    select(1);
    struct Case {
        const char* field;
        // In whole pixels a third of the row, 325.33, cannot be the same for all three editors:
        // 325 + 326 + 325 plus two gaps of 12 makes exactly 1000.
        int width;
    };
    // Two halves fill a row with the 12 px gap; 0.34 and 0.33 are thirds.
    for (const Case& c : {Case{"name", 494}, Case{"qty", 494}, Case{"price", 325}, Case{"amount", 326},
                          Case{"big", 325}, Case{"secret", 494}})
        EXPECT_EQ(form.editorFor(QLatin1String(c.field))->width(), c.width) << c.field;
    const QRect name = form.editorFor("name")->geometry();
    const QRect qty = form.editorFor("qty")->geometry();
    // QRect::right() is the last column inside the rectangle, left + width - 1, so the free space
    // between two editors needs the extra - 1.
    EXPECT_EQ(qty.left() - name.right() - 1, 12);
    EXPECT_EQ(qty.top(), name.top());
    const QRect price = form.editorFor("price")->geometry();
    // A row is as high as its tallest editor, so the 10 px between rows are measured from the
    // lower of the two bottoms.
    EXPECT_EQ(price.top() - std::max(name.bottom(), qty.bottom()) - 1, 10);
    // The last third ends on the last column of the 1000 px row, so rounding leaves no strip at
    // the edge.
    EXPECT_EQ(form.editorFor("big")->geometry().right(), 999);
    // The form button of width 0.5 and the divider of the whole row.
    EXPECT_EQ(form.formButton("recalc")->width(), 494);
    QWidget* divider = form.findChild<QWidget*>(QStringLiteral("divider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->width(), 1000);
}

TEST_F(DynamicFormLayoutTest, NarrowFormsKeepDatesAtHalfARow) {
    DynamicForm& form = showForm(500);
    select(1);
    form.selectTab(1);
    // The second tab has only just been shown; pending events have to run so that its editors have
    // their final geometry before they are measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.editorFor("due")->width(), 244);   // date 0.25
    EXPECT_EQ(form.editorFor("done")->width(), 116);  // bool 0.25
    // The read-only stamp (date 0.25) is half a row too, and its separate
    // button of width 0.25 stays a quarter.
    EXPECT_EQ(form.editorFor("stamp")->width(), 244);
    EXPECT_EQ(form.separateActionButton("stamp", "restamp")->width(), 116);
}

TEST_F(DynamicFormLayoutTest, TabsShowChipsAndKeepTheSelectedTab) {
    DynamicForm& form = showForm(1000);
    select(1);
    EXPECT_EQ(form.sectionTitles(), (QStringList{"Main", "Details"}));
    ASSERT_EQ(form.tabChips().size(), 2);
    EXPECT_TRUE(form.editorFor("name")->isVisible());
    EXPECT_FALSE(form.editorFor("notes")->isVisible());

    // The chip is clicked rather than calling selectTab, so its connection to the form is tested
    // as well.
    form.tabChips().at(1)->click();
    EXPECT_EQ(form.selectedTab(), 1);
    EXPECT_TRUE(form.tabChips().at(1)->isChecked());
    EXPECT_FALSE(form.editorFor("name")->isVisible());
    EXPECT_TRUE(form.editorFor("notes")->isVisible());

    // Another record keeps the tab; a structure with one section falls back.
    select(2);
    EXPECT_EQ(form.selectedTab(), 1);
    EntityMeta oneSection = thingMeta();
    // Relies on the last layout item being the tab that opens Details. Without it, all fields fall
    // into one section, index 1 is out of range and becomes 0, and notes is visible without any
    // chip.
    oneSection.formLayoutItems.removeLast();
    m_host->setMeta(oneSection);
    EXPECT_EQ(form.selectedTab(), 0);
    EXPECT_TRUE(form.tabChips().isEmpty());
    EXPECT_TRUE(form.editorFor("notes")->isVisible());
}

TEST_F(DynamicFormLayoutTest, OnlyTheFormsReadOnlyFlagDisablesButtons) {
    DynamicForm& form = showForm(1000);
    select(1);
    // These two pointers are used again after the read-only flag changes, so the form must update
    // its buttons in place and not create new ones.
    QPushButton* recalc = form.formButton("recalc");
    QPushButton* restamp = form.separateActionButton("stamp", "restamp");
    ASSERT_TRUE(recalc && restamp);
    // The stamp field is read-only by its own flag; its button is not.
    EXPECT_TRUE(form.editorFor("stamp")->effectiveReadOnly());
    EXPECT_TRUE(restamp->isEnabled());
    EXPECT_TRUE(recalc->isEnabled());
    ASSERT_EQ(form.editorFor("qty")->inlineActionButtons().size(), 1);
    EXPECT_TRUE(form.editorFor("qty")->inlineActionButtons().first()->isEnabled());

    // click() does nothing on a disabled button, so the names recorded by the host also prove that
    // the three buttons work. The form's button is reported apart from those of fields.
    recalc->click();
    restamp->click();
    form.editorFor("qty")->inlineActionButtons().first()->click();
    EXPECT_EQ(m_host->formActions, QStringList{"recalc"});
    EXPECT_EQ(m_host->fieldActions, (QStringList{"restamp", "bump"}));

    m_host->setReadOnly(true);
    EXPECT_FALSE(recalc->isEnabled());
    EXPECT_FALSE(restamp->isEnabled());
    EXPECT_FALSE(form.editorFor("qty")->inlineActionButtons().first()->isEnabled());
    EXPECT_TRUE(form.editorFor("name")->effectiveReadOnly());
    // The editor's flag alone would not stop typing; the line edit inside it has to be read-only
    // as well.
    EXPECT_TRUE(static_cast<QLineEdit*>(form.editorFor("name")->textWidget())->isReadOnly());
    // Clearing the flag must bring back both buttons and editors, since the same form goes on
    // being used.
    m_host->setReadOnly(false);
    EXPECT_TRUE(recalc->isEnabled());
    EXPECT_FALSE(form.editorFor("name")->effectiveReadOnly());
}

TEST_F(DynamicFormLayoutTest, KeyboardOrderFollowsTheSortedItems) {
    DynamicForm& form = showForm(1000);
    select(1);
    QStringList order;
    // The chain spans both tabs: notes and the editors after it are listed although their tab is
    // not the selected one.
    for (QWidget* w : form.focusChain()) order << w->objectName();
    // The lookup box takes focus (Enter and Space open its picker); the
    // read-only stamp takes none.
    EXPECT_EQ(order, (QStringList{"editor:name", "editor:qty", "editor:price", "editor:amount", "editor:big",
                                  "editor:secret", "editor:site", "editor:email", "formAction:recalc", "editor:notes",
                                  "editor:done", "editor:due", "editor:at", "editor:zoned", "editor:city_id"}));
    EXPECT_EQ(form.editorFor("stamp")->textWidget()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.separateActionButton("stamp", "restamp")->focusPolicy(), Qt::NoFocus);
    auto* date = static_cast<DateFieldEditor*>(form.editorFor("at"));
    // The picker button takes no focus, so Tab goes from a date's text straight to the next field.
    EXPECT_EQ(date->pickDateButton()->focusPolicy(), Qt::NoFocus);

    // Tab walks the chain.
    form.editorFor("price")->textWidget()->setFocus();
    // The key is sent to whatever widget really holds the focus. In the chain above, amount
    // follows price.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.editorFor("amount")->textWidget());
}

TEST_F(DynamicFormLayoutTest, PlacedCollectionsShowOnlyForASavedRecord) {
    EntityMeta meta = thingMeta();
    CollectionRelationMeta parts;
    parts.id = 4;
    parts.name = QStringLiteral("parts");
    meta.relations = {parts};
    // Relation 4 is placed at order 15, which puts it between name and qty.
    meta.formRelationItems = {FormRelationItemMeta{4, 15, false}};
    DynamicForm& form = showForm(1000, meta);
    QList<SqlValue> parents;
    form.setRelationSectionFactory(
        [&](const EntityMeta&, const CollectionRelationMeta& relation, const SqlValue& parentId, int) -> QWidget* {
            // Noting the parent id of each call shows both when the factory runs and for which
            // record.
            parents << parentId;
            auto* label = new QLabel(QStringLiteral("section %1").arg(relation.id));
            label->setObjectName(QStringLiteral("section"));
            return label;
        });
    m_host->openDraft();
    QWidget* slot = form.relationSlot(4);
    // In a draft the slot already exists but stays hidden, and the factory has not run, because
    // there is no record id to give it yet.
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->isVisible());
    EXPECT_TRUE(parents.isEmpty());

    select(2);
    EXPECT_TRUE(slot->isVisible());
    // Comparing the whole list also proves that the factory ran exactly once for this record.
    EXPECT_EQ(parents, QList<SqlValue>{SqlValue(2)});
    // It keeps its place: between name (0) and qty (20).
    EXPECT_GT(slot->y(), form.editorFor("name")->y());
    EXPECT_LT(slot->y(), form.editorFor("qty")->y());
    EXPECT_EQ(slot->width(), 1000);
}

TEST_F(DynamicFormLayoutTest, ATapOnTheEmptyFormCommitsTheFocusedEditor) {
    DynamicForm& form = showForm(1000);
    select(1);
    auto* name = static_cast<QLineEdit*>(form.editorFor("name")->textWidget());
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Tapped");
    // Counted after the typing, so the one extra entry below can only come from the tap.
    const qint64 before = changeLogCount();
    // Below the last row the form is empty.
    QTest::mouseClick(&form, Qt::LeftButton, {}, QPoint(500, form.height() - 2));
    EXPECT_FALSE(name->hasFocus());
    EXPECT_EQ(stored("name"), SqlValue("Tapped"));
    EXPECT_EQ(changeLogCount(), before + 1);
    // With nothing left pending, the typing pause cannot save the same text a second time.
    EXPECT_FALSE(form.hasPendingSave("name"));
}

}  // namespace
