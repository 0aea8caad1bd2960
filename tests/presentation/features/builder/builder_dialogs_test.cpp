/*
 * Checks the builder's small dialogs one by one, without the page or a database. A test fills in
 * controls found by their object names, clicks a button and reads result(), which stays empty when
 * the input is refused or the dialog cancelled. Where cases come in a table, each gets a new
 * dialog, so no state passes from one to the next. The last test needs no dialog: it compares the
 * text lines of the question asked before a table is deleted.
 */
#include "presentation/features/builder/builder_page_dialog_box.h"
#include "presentation/features/builder/edit_entity_dialog.h"
#include "presentation/features/builder/multi_field_picker_dialog.h"
#include "presentation/features/builder/new_entity_dialog.h"
#include "support/utf8_text.h"
#include "builder_test_field_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace builder;

namespace {

// One step of a user in the new-table dialog.
struct Step {
    enum Kind { typeTitle, clearTitle, typeKey, clearKey } kind;
    const char* text = "";
    // The key field's whole text after this step, not just what the step added.
    const char* keyAfter = "";
};

// The key is derived from the title, in lower case and with underscores for spaces: "Orders 2024"
// gives "orders_2024". Typing in the key field ends this. Emptying the key field starts it again,
// but not at once: "ordz" is cleared to "", and the next title change, from "Ord" to "Orders",
// brings "orders".
TEST(NewEntityDialogTest, KeyFollowsTheTitleUntilTheUserTypesOne) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"follows the whole title",
         {{Step::typeTitle, "O", "o"},
          {Step::typeTitle, "rders", "orders"},
          {Step::typeTitle, " 2024", "orders_2024"}}},
        {"a typed key stops it",
         {{Step::typeTitle, "Orders", "orders"},
          {Step::typeKey, "x", "ordersx"},
          {Step::typeTitle, " new", "ordersx"}}},
        {"clearing the key resumes it with the next title change",
         {{Step::typeTitle, "Ord", "ord"},
          {Step::typeKey, "z", "ordz"},
          {Step::clearKey, "", ""},
          {Step::typeTitle, "ers", "orders"}}},
        {"clearing the title clears the proposal", {{Step::typeTitle, "Ab", "ab"}, {Step::clearTitle, "", ""}}},
    };
    for (const Case& c : cases) {
        NewEntityDialog dialog;
        auto* title = dialog.findChild<QLineEdit*>(t("newEntityTitle"));
        auto* key = dialog.findChild<QLineEdit*>(t("newEntityKey"));
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::typeTitle: QTest::keyClicks(title, t(step.text)); break;
            case Step::clearTitle:
                // Select and Backspace are sent as a user would do it. Key events make a line edit
                // emit textEdited, which setText() does not.
                title->selectAll();
                QTest::keyClick(title, Qt::Key_Backspace);
                break;
            case Step::typeKey:
                // Puts the cursor at the end with nothing selected, so the typed text is appended:
                // "orders" and "x" give "ordersx".
                key->end(false);
                QTest::keyClicks(key, t(step.text));
                break;
            case Step::clearKey:
                key->selectAll();
                QTest::keyClick(key, Qt::Key_Backspace);
                break;
            }
            // Checked after every step, so a wrong value in between is found even when later steps
            // would hide it.
            EXPECT_EQ(key->text(), t(step.keyAfter)) << c.name << " / " << step.text;
        }
    }
}

// An accepted entry gives a lower-case key with underscores, while the other two texts keep their
// spelling without the outer spaces. "Order Items" gives "order_items", and Cyrillic letters are
// kept. An entry is refused when the title or the key is blank, or when the key has no letter or
// digit.
TEST(NewEntityDialogTest, CreateChecksTitleAndKey) {
    struct Case {
        const char* title;
        const char* key;
        bool seed;
        std::optional<NewEntityResult> expected;
        // True just for "!!!": a blank title or key is refused without this message.
        bool keyMessage;
    } cases[] = {
        {"Order Items", "Order Items", true,
         NewEntityResult{t("order_items"), t("Order Items"), t("Order Items"), true}, false},
        {"  Заказы ", " Заказы ", false, NewEntityResult{t("заказы"), t("Заказы"), t("Заказы"), false}, false},
        {"Odd", "!!!", false, std::nullopt, true},
        {"   ", "orders", false, std::nullopt, false},
        {"Orders", "  ", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        NewEntityDialog dialog;
        // Must be shown, because a child such as the error label counts as visible only inside a
        // visible window, and the check below takes a closed dialog for an accepted one.
        dialog.show();
        // The title goes first: its change proposes a key, and the key set on the next line then
        // replaces the proposal.
        dialog.findChild<QLineEdit*>(t("newEntityTitle"))->setText(t(c.title));
        dialog.findChild<QLineEdit*>(t("newEntityKey"))->setText(t(c.key));
        dialog.findChild<QCheckBox*>(t("newEntitySeed"))->setChecked(c.seed);
        dialog.findChild<QPushButton*>(t("createButton"))->click();
        EXPECT_EQ(dialog.result().has_value(), c.expected.has_value()) << c.title;
        // Both are tested before use, so a wrong refusal is reported above without reading an
        // empty result.
        if (c.expected && dialog.result()) {
            EXPECT_EQ(dialog.result()->entityKey, c.expected->entityKey);
            EXPECT_EQ(dialog.result()->tableName, c.expected->tableName);
            EXPECT_EQ(dialog.result()->title, c.expected->title);
            EXPECT_EQ(dialog.result()->templateSeedData, c.expected->templateSeedData);
        }
        EXPECT_EQ(dialog.isVisible(), !c.expected.has_value()) << c.title;
        auto* message = dialog.findChild<QLabel*>(t("newEntityKeyError"));
        EXPECT_EQ(message->isVisible(), c.keyMessage) << c.title;
        if (c.keyMessage) {
            EXPECT_EQ(message->text(), t("Use Latin or Cyrillic letters or digits in the key."));
        }
    }
}

// A tick (true) or untick (false) of the field with that name.
struct Tick {
    const char* name;
    bool on;
};

// The result starts as the given names; a tick appends a name and an untick removes its first
// occurrence. From {a, b}, unticking and ticking "a" gives {b, a}. From {a, b, a}, one untick of
// "a" also gives {b, a}. A given name without a field has no row to untick, so "gone" stays where
// it was.
TEST(MultiFieldPickerDialogTest, SelectionFollowsTheTicksInTheirOrder) {
    const QList<FieldRow> fields{field("a", "A"), field("b", "B"), field("c", "C")};
    struct Case {
        const char* name;
        QStringList given;
        std::vector<Tick> ticks;
        QStringList expected;
    } cases[] = {
        {"empty and saved at once", {}, {}, {}},
        {"ticks in ticking order, not field order", {}, {{"c", true}, {"a", true}}, {t("c"), t("a")}},
        {"given names first", {t("b")}, {{"a", true}}, {t("b"), t("a")}},
        {"untick and tick again moves to the end", {t("a"), t("b")}, {{"a", false}, {"a", true}}, {t("b"), t("a")}},
        {"stale names stay", {t("gone"), t("b")}, {{"b", false}, {"c", true}}, {t("gone"), t("c")}},
        {"a twice-given name loses its first occurrence", {t("a"), t("b"), t("a")}, {{"a", false}}, {t("b"), t("a")}},
    };
    for (const Case& c : cases) {
        MultiFieldPickerDialog dialog(fields, c.given, t("Search fields"));
        QListWidget* list = dialog.list();
        for (const Tick& tick : c.ticks) {
            for (int i = 0; i < list->count(); ++i) {
                // Rows are found by the field name in the user data, because the visible text
                // contains the label as well.
                if (list->item(i)->data(Qt::UserRole).toString() == t(tick.name))
                    list->item(i)->setCheckState(tick.on ? Qt::Checked : Qt::Unchecked);
            }
        }
        dialog.findChild<QPushButton*>(t("saveButton"))->click();
        // Stops the test when there is no result, since the next line reads it.
        ASSERT_TRUE(dialog.result().has_value()) << c.name;
        EXPECT_EQ(*dialog.result(), c.expected) << c.name;
    }
}

TEST(MultiFieldPickerDialogTest, ShowsLabelsOverNamesAndCancelGivesNothing) {
    MultiFieldPickerDialog dialog({field("first_name", "First name")}, {t("first_name")}, t("Exceptions"));
    ASSERT_EQ(dialog.list()->count(), 1);
    EXPECT_EQ(dialog.list()->item(0)->text(), t("First name\nfirst_name"));
    EXPECT_EQ(dialog.list()->item(0)->checkState(), Qt::Checked);
    // The selection is changed before Cancel, so the test covers giving up an edit and not just
    // closing an untouched dialog.
    dialog.list()->item(0)->setCheckState(Qt::Unchecked);
    dialog.findChild<QPushButton*>(t("cancelButton"))->click();
    EXPECT_FALSE(dialog.result().has_value());

    // With no fields there are no rows, yet the given names come back on Save instead of being
    // lost.
    MultiFieldPickerDialog empty({}, {t("kept")}, t("Search fields"));
    EXPECT_EQ(empty.list()->count(), 0);
    empty.findChild<QPushButton*>(t("saveButton"))->click();
    EXPECT_EQ(empty.result(), QStringList{t("kept")});
}

TEST(EditEntityDialogTest, SavesTheChoicesWithSearchFieldsOnce) {
    EntityRow orders;
    orders.entityKey = t("orders");
    orders.title = t("Orders");
    // None of the fields has this name, so the key box falls back to "ID".
    orders.keyField = t("gone");
    // The duplicate is shown as stored when the dialog opens ("Code, Code"); it goes away when the
    // fields are set or saved.
    orders.searchFields = {t("code"), t("code")};
    const EditEntityForm form = EditEntityForm::initial(orders, {field("code", "Code"), field("total", "Total")});
    EditEntityDialog dialog(form);
    dialog.show();
    auto* key = dialog.findChild<QComboBox*>(t("editEntityKeyField"));
    EXPECT_EQ(key->currentText(), t("ID"));
    EXPECT_EQ(dialog.findChild<QLabel*>(t("editEntitySearchSummary"))->text(), t("Code, Code"));

    auto* title = dialog.findChild<QLineEdit*>(t("editEntityTitle"));
    // A title of spaces counts as empty: Save gives no result and the dialog stays open for
    // another try.
    title->setText(t("  "));
    dialog.findChild<QPushButton*>(t("saveButton"))->click();
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_TRUE(dialog.isVisible());

    title->setText(t(" Purchases "));
    // The box is searched by the stored field name; the text it shows is the label "Total".
    key->setCurrentIndex(key->findData(t("total")));
    // Setting the fields keeps the first of equal names, so three entries become two. A name
    // without a field is shown as it is, hence "Total, gone".
    dialog.setSearchFields({t("total"), t("gone"), t("total")});
    EXPECT_EQ(dialog.findChild<QLabel*>(t("editEntitySearchSummary"))->text(), t("Total, gone"));
    dialog.findChild<QCheckBox*>(t("editEntitySeed"))->setChecked(true);
    dialog.findChild<QPushButton*>(t("saveButton"))->click();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->title, t("Purchases"));
    EXPECT_EQ(dialog.result()->keyField, t("total"));
    EXPECT_EQ(dialog.result()->searchFields, (QStringList{t("total"), t("gone")}));
    EXPECT_TRUE(dialog.result()->templateSeedData);
}

TEST(EditEntityDialogTest, SavingUnchangedStoresTheStoredDuplicatesOnce) {
    EntityRow orders;
    orders.title = t("Orders");
    orders.searchFields = {t("code"), t("code")};
    // No search fields are set through the dialog here, so it is saving that must reduce the two
    // equal names to one. With no key field given in the row, the result names "id".
    EditEntityDialog dialog(EditEntityForm::initial(orders, {field("code", "Code")}));
    dialog.findChild<QPushButton*>(t("saveButton"))->click();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->searchFields, QStringList{t("code")});
    EXPECT_EQ(dialog.result()->keyField, t("id"));
}

// The first line is always there. The lines on calendars and on rules appear when their list has
// names, joined by commas, and the two general lines about settings and cancelling appear as soon
// as either list has some.
TEST(BuilderPageDialogBoxTest, DeleteQuestionNamesWhatUsesTheTable) {
    struct Case {
        const char* name;
        QStringList calendars;
        QStringList rules;
        QStringList expected;
    } cases[] = {
        {"unused", {}, {}, {t("Table \"Orders\" will be deleted permanently.")}},
        {"calendars and rules",
         {t("Deliveries"), t("Plan")},
         {t("Trucks")},
         {t("Table \"Orders\" will be deleted permanently."), t("This table is used in settings."),
          t("Deleting this table will remove sources from calendars: Deliveries, Plan."),
          t("Deleting this table will remove or change resource rules: Trucks."),
          t("You can cancel deletion and first adjust the calendar or rule to use another table.")}},
        {"rules only",
         {},
         {t("Trucks")},
         {t("Table \"Orders\" will be deleted permanently."), t("This table is used in settings."),
          t("Deleting this table will remove or change resource rules: Trucks."),
          t("You can cancel deletion and first adjust the calendar or rule to use another table.")}},
    };
    for (const Case& c : cases) {
        BuilderEntityDeleteImpact impact;
        impact.calendarViews = c.calendars;
        impact.resourceRules = c.rules;
        // The whole list is compared, so an extra line, a missing one or a different order fails
        // the case.
        EXPECT_EQ(BuilderPageDialogBox::deleteEntityText(t("Orders"), impact), c.expected) << c.name;
    }
}

}  // namespace
