/*
 * Works the page with clicks and keys and checks both what it shows and what reaches the database.
 * A test stores its rules, publishes the database, shows the page and acts through the helpers of
 * the class below. It then runs the event loop until the controller or the snack bar shows the
 * outcome, because a write may end later than the click that starts it. Dialogs are found among
 * the top-level windows by object name, and the widgets in them by theirs. The tests of refused
 * writes also compare the stored rules with those from before.
 */
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "resource_rules_fixture.h"
#include "support/utf8_text.h"
#include "support/file_triggers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace {

// The resource rules page over the fixture's database, its real dialogs
// driven as a user would.
class ResourceRulesPageTest : public ResourceRulesTest {
public:
    // The helpers are public because the case tables further down call them through a
    // ResourceRulesPageTest reference, which protected members would not allow from inside a test
    // body.
    ResourceRulesController& controller() { return m_page->controller(); }
    template <typename W>
    W* find(const char* name, QWidget* in = nullptr) {
        // Searches the whole tree below `in`, or below the page when none is given. A missing
        // widget is recorded as a failure under its name and null is returned, so the log tells
        // which one it was.
        W* w = (in ? in : m_page.get())->findChild<W*>(t(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // The details pane now shown (earlier ones may wait for deletion).
    QWidget* details() {
        // Goes through the scroll area because it holds just the current pane.
        QWidget* shown = m_page->findChild<QScrollArea*>(t("ruleDetailsScroll"))->widget();
        EXPECT_TRUE(shown);
        return shown;
    }
    template <typename W>
    W* inDetails(const char* name) {
        // Looking through the whole page could find a widget of the same name in an old pane, and
        // a click there would go to the wrong one.
        return find<W>(name, details());
    }
    QWidget* waitDialog(const char* name) {
        // After a timeout this returns null as well, so callers assert the result before they use
        // it.
        EXPECT_TRUE(spinUntil([&] { return shownDialog(name) != nullptr; })) << name;
        return shownDialog(name);
    }
    // The names of the listed rules, in order.
    QStringList listed() {
        QStringList out;
        for (const ResourceRuleMeta& rule : controller().rules()) out << rule.name;
        return out;
    }
    QString selectedName() {
        const ResourceRuleMeta* rule = controller().selectedRule();
        // Without a selection the name is empty, so a comparison with an expected name fails
        // cleanly instead of reading through null.
        return rule ? rule->name : QString();
    }
    // Saves a new rule named `name` through the rule dialog.
    void submitNewRule(const char* name) {
        QTest::mouseClick(find<QToolButton>("addRule"), Qt::LeftButton);
        QWidget* dialog = waitDialog("resourceRuleDialog");
        ASSERT_TRUE(dialog);
        auto* end = find<QComboBox>("ruleEnd", dialog);
        end->setCurrentIndex(end->findData(t("ends")));
        // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex(), so
        // the signal is sent by hand for the dialog to take the choice as a user's.
        emit end->activated(end->currentIndex());
        find<QLineEdit>("ruleName", dialog)->setText(t(name));
        // Returns without waiting for the rule to appear, so tests in which the write is refused
        // can use it too.
        QTest::mouseClick(find<QPushButton>("saveButton", dialog), Qt::LeftButton);
    }
    void addRuleNamed(const char* name) {
        submitNewRule(name);
        // The version for writes that should succeed: it goes on only once the reloaded list has
        // the new name.
        ASSERT_TRUE(spinUntil([&] { return listed().contains(t(name)); }));
    }
    void clickDeleteRule(bool confirm) {
        QTest::mouseClick(inDetails<QToolButton>("deleteRule"), Qt::LeftButton);
        QWidget* dialog = waitDialog("resourceRuleDeleteDialog");
        ASSERT_TRUE(dialog);
        if (confirm)
            QTest::mouseClick(find<QPushButton>("acceptButton", dialog), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        // After Escape there is no change to wait for, so both ways just give the event loop some
        // time.
        spinFor(20);
    }
};

TEST_F(ResourceRulesPageTest, WithoutDatabaseOrTablesNothingCanBeDone) {
    // No database: the message alone, and a write is dropped.
    showPage();
    EXPECT_EQ(find<QLabel>("resourceRulesError")->text(), t("The database is not open."));
    EXPECT_TRUE(find<QLabel>("resourceRulesError")->isVisible());
    // Calls the controller directly and waits for the task to end, so the check for a dialog comes
    // after all it could have done.
    waitForTask(controller().addRule());
    EXPECT_EQ(shownDialog("resourceRuleDialog"), nullptr);

    // A database without tables: no adding, no diagnostics.
    exec().rawUpdate(t("DELETE FROM meta_entity"));
    publish();
    // Replaces the page that was opened without a session, so the checks below are about a fresh
    // load.
    showPage();
    EXPECT_FALSE(find<QToolButton>("addRule")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("runDiagnostics")->isEnabled());
    EXPECT_TRUE(find<QLabel>("noRules")->isVisible());
    EXPECT_EQ(find<QLabel>("noRules")->text(), t("No rules set up."));
    EXPECT_TRUE(find<QLabel>("noRuleSelected")->isVisible());
}

TEST_F(ResourceRulesPageTest, SelectionFollowsAddEditAndDelete) {
    roomRule(t("Rooms"));
    publish();
    showPage();
    EXPECT_TRUE(find<QToolButton>("addRule")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("runDiagnostics")->isEnabled());
    EXPECT_EQ(selectedName(), t("Rooms"));

    // A new rule is selected, wherever it sorts.
    addRuleNamed("Aisles");
    EXPECT_EQ(listed(), (QStringList{t("Aisles"), t("Rooms")}));
    EXPECT_EQ(selectedName(), t("Aisles"));
    EXPECT_EQ(find<QListWidget>("resourceRulesList")->currentRow(), 0);
    EXPECT_EQ(inDetails<QLabel>("ruleDetailsName")->text(), t("Aisles"));

    // Tapping a row selects it without loading.
    auto* list = find<QListWidget>("resourceRulesList");
    // Row 1 is "Rooms", since the order is now Aisles, Rooms. Item rectangles are in viewport
    // coordinates, so the click goes to the viewport and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    // Read straight after the click with no event loop in between, so a selection that waited for
    // a load would fail here.
    EXPECT_EQ(selectedName(), t("Rooms"));

    // Editing keeps the selection, though the name now sorts first.
    QTest::mouseClick(inDetails<QPushButton>("editRule"), Qt::LeftButton);
    QWidget* dialog = waitDialog("resourceRuleDialog");
    ASSERT_TRUE(dialog);
    find<QLineEdit>("ruleName", dialog)->setText(t("A rooms"));
    QTest::mouseClick(find<QPushButton>("saveButton", dialog), Qt::LeftButton);
    // Waits for the new name in the list, which appears only after the write and the reload that
    // follows it.
    ASSERT_TRUE(spinUntil([&] { return listed().contains(t("A rooms")); }));
    EXPECT_EQ(selectedName(), t("A rooms"));

    // A closed confirmation deletes nothing.
    clickDeleteRule(false);
    EXPECT_EQ(listed().size(), 2);
    // Deleting the selected rule selects the first one left.
    clickDeleteRule(true);
    EXPECT_EQ(listed(), QStringList{t("Aisles")});
    EXPECT_EQ(selectedName(), t("Aisles"));
    EXPECT_EQ(count("resource_rule_item"), 0);  // the rooms rule's resource went with it
    clickDeleteRule(true);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(find<QLabel>("noRuleSelected")->isVisible());
    EXPECT_EQ(find<QLabel>("noRuleSelected")->text(), t("Select or create a rule."));
    EXPECT_FALSE(find<QToolButton>("runDiagnostics")->isEnabled());

    QTest::mouseClick(find<QToolButton>("resourceRulesBack"), Qt::LeftButton);
    // The back button is pressed once in this test, so exactly one route is expected.
    EXPECT_EQ(visited, QStringList{t("/builder")});
}

TEST_F(ResourceRulesPageTest, ResourcesAreAddedLastEditedAndDeletedAtOnce) {
    const qint64 ruleId = roomRule();
    ResourceRuleItemMeta second;
    second.ruleId = ruleId;
    second.resourceEntityKey = t("room");
    second.resourceField = t("qty");
    // roomRule() leaves its resource at sort order 0 and this one takes 1, so the resource added
    // through the dialog must get 2 to come last.
    second.sortOrder = 1;
    rules->createRuleItem(second);
    publish();
    showPage();

    QTest::mouseClick(inDetails<QPushButton>("addItem"), Qt::LeftButton);
    QWidget* dialog = waitDialog("resourceItemDialog");
    ASSERT_TRUE(dialog);
    auto* table = find<QComboBox>("itemTable", dialog);
    table->setCurrentIndex(table->findData(t("room")));
    // Sent by hand, as a change of index made in code does not count as the user's choice.
    emit table->activated(table->currentIndex());
    find<QCheckBox>("itemRequired", dialog)->setChecked(true);
    // The spaces are deliberate: " 3 " must be stored as the number 3.
    find<QLineEdit>("itemCapacity", dialog)->setText(t(" 3 "));
    QTest::mouseClick(find<QPushButton>("saveButton", dialog), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return controller().selectedRule()->items.size() == 3; }));
    const ResourceRuleItemMeta added = controller().selectedRule()->items.last();
    EXPECT_EQ(added.sortOrder, 2);
    EXPECT_TRUE(added.required);
    EXPECT_EQ(added.capacity, 3);
    EXPECT_EQ(added.resourceField, t("room_id"));  // the lookup into rooms
    QList<QLabel*> subtitles = details()->findChildren<QLabel*>(t("itemSubtitle"));
    ASSERT_EQ(subtitles.size(), 3);
    // The ban on deleting a resource in use was never touched in the dialog, so its place in this
    // text shows that a new resource starts with it on.
    EXPECT_EQ(subtitles.last()->text(),
              t("Field: room_id, required, deleting a resource in use is forbidden, capacity: 3"));

    // Edit keeps the id, the rule and the sort order.
    auto menuAction = [&](int card, const char* value) {
        // Searched again on every call, because a change can put a new details pane in place and
        // menus found earlier would belong to the old one.
        QList<QToolButton*> menus = details()->findChildren<QToolButton*>(t("itemMenu"));
        for (QAction* action : menus.at(card)->menu()->actions()) {
            // Goes by the action's data and not its text, so the lookup does not depend on the
            // language or on the order of the menu.
            if (action->data().toString() == t(value)) return action;
        }
        // The cast gives both return statements the type QAction*, which the deduced return type
        // of the lambda requires.
        return static_cast<QAction*>(nullptr);
    };
    menuAction(0, "edit")->trigger();
    dialog = waitDialog("resourceItemDialog");
    ASSERT_TRUE(dialog);
    find<QCheckBox>("itemPreventDelete", dialog)->setChecked(false);
    QTest::mouseClick(find<QPushButton>("saveButton", dialog), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !controller().selectedRule()->items.first().preventDelete; }));
    EXPECT_EQ(controller().selectedRule()->items.first().sortOrder, 0);
    EXPECT_EQ(controller().selectedRule()->items.first().ruleId, ruleId);

    // Delete at once, without a question.
    menuAction(1, "delete")->trigger();
    ASSERT_TRUE(spinUntil([&] { return controller().selectedRule()->items.size() == 2; }));
    EXPECT_EQ(shownDialog("resourceRuleDeleteDialog"), nullptr);
    EXPECT_EQ(count("resource_rule_item"), 2);
}

TEST_F(ResourceRulesPageTest, MissingTablesShowTheirKeysAndAreNotEdited) {
    // The store takes the key of a table that does not exist, which gives the state of a rule
    // whose table is gone. The two nullopts are the end and the duration.
    const qint64 ghost = rules->createRule(t("Ghost"), t("gone_table"), t("starts"), std::nullopt, std::nullopt, false,
                                           ResourceConflictPolicy::Warning);
    ResourceRuleItemMeta item;
    item.ruleId = ghost;
    item.resourceEntityKey = t("gone_rooms");
    item.resourceField = t("room_id");
    rules->createRuleItem(item);
    publish();
    showPage();
    EXPECT_EQ(find<QLabel>("ruleRowTable")->text(), t("gone_table"));
    EXPECT_TRUE(m_page->findChild<QLabel*>(t("rulePausedIcon")));
    QStringList chips;
    for (QLabel* chip : details()->findChildren<QLabel*>(t("ruleChip"))) chips << chip->text();
    // Neither end nor duration: no chip for them.
    EXPECT_EQ(chips, (QStringList{t("Table: gone_table"), t("Start: starts"), t("Policy: Warn"), t("Disabled")}));
    EXPECT_EQ(inDetails<QLabel>("itemTitle")->text(), t("gone_rooms"));

    // Joins the name and table key of every rule into one text, here "Ghostgone_table", so a
    // changed, added or lost rule shows in a single comparison.
    const QString before = scalar(t("SELECT group_concat(name || entity_key) FROM resource_rule")).toText();
    for (const char* button : {"editRule", "addItem"}) {
        QTest::mouseClick(inDetails<QPushButton>(button), Qt::LeftButton);
        // That a dialog stays away cannot be waited for, so it gets some time in which it could
        // have opened.
        spinFor(30);
        EXPECT_EQ(shownDialog("resourceRuleDialog"), nullptr) << button;
        EXPECT_EQ(shownDialog("resourceItemDialog"), nullptr) << button;
        EXPECT_EQ(snack(), t("The table of this rule no longer exists.")) << button;
        // Dismissed so that the message seen in the next round comes from the next button and is
        // not left over from this one.
        m_messenger->current()->dismiss();
        spinFor(10);
    }
    EXPECT_EQ(scalar(t("SELECT group_concat(name || entity_key) FROM resource_rule")).toText(), before);
    EXPECT_EQ(count("resource_rule_item"), 1);
}

// A database linked to a cloud database keeps its booking rules as the
// cloud has them until the builder's cloud edit mode holds the cloud
// database: a rule saved or deleted is refused with the reason and the file
// is left as it was; once the mode holds it, the same rule is kept.
TEST_F(ResourceRulesPageTest, OutsideCloudEditModeALinkedDatabaseKeepsItsRules) {
    roomRule();
    // Written as insert or update, since app_meta may already hold the key. The name "shared" has
    // to match the one used for the refusal text and for the maintenance hold below.
    exec().rawUpdate(t("INSERT INTO app_meta (key, value) VALUES ('cloud_db_name', 'shared') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    publish();
    // Compares whole rows of both tables, ordered by id, so a change to any column counts and the
    // order of reading does not.
    const auto stored = [&] {
        return std::make_pair(exec().rawQuery(t("SELECT * FROM resource_rule ORDER BY id")),
                              exec().rawQuery(t("SELECT * FROM resource_rule_item ORDER BY id")));
    };
    const auto before = stored();
    const QString refused = t("Resource rule change failed: ") + CloudStructureEditPolicy::refusalText(t("shared"));
    struct Case {
        const char* name;
        std::function<void(ResourceRulesPageTest&)> act;
    };
    const QList<Case> cases = {
        {"save a new rule", [](ResourceRulesPageTest& test) { test.submitNewRule("New"); }},
        {"delete a rule", [](ResourceRulesPageTest& test) { test.clickDeleteRule(true); }},
    };
    for (const Case& c : cases) {
        // A new page for each case brings a new messenger, so the wait below cannot be met by the
        // message of the case before.
        showPage();
        // A copy, taken before the action; a reference would follow the controller and compare its
        // list with itself.
        const QList<ResourceRuleMeta> shown = controller().rules();
        c.act(*this);
        ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); })) << c.name;
        EXPECT_EQ(snack(), refused) << c.name;
        EXPECT_EQ(controller().rules(), shown) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }
    // The hold is on the same cloud name as in app_meta. Nothing else changes, so the save that
    // was refused above must now succeed.
    sessions.structureEdits().setMaintenanceHeld(t("shared"), true);
    showPage();
    addRuleNamed("New");
    // The rule from roomRule() and the new one; the refused save added none.
    EXPECT_EQ(count("resource_rule"), 2);
}

TEST_F(ResourceRulesPageTest, AFailingWriteShowsItsErrorAndKeepsThePage) {
    roomRule();
    publish();
    // `trigger` holds the moment and the table for CREATE TRIGGER, and `act` must lead to just
    // that kind of statement, otherwise nothing is refused and the wait for a message runs out.
    struct Case {
        const char* name;
        const char* trigger;
        std::function<void(ResourceRulesPageTest&)> act;
    };
    const QList<Case> cases = {
        {"create rule", "BEFORE INSERT ON resource_rule",
         [](ResourceRulesPageTest& test) { test.submitNewRule("New"); }},
        {"update rule", "BEFORE UPDATE ON resource_rule",
         [](ResourceRulesPageTest& test) {
             QTest::mouseClick(test.inDetails<QPushButton>("editRule"), Qt::LeftButton);
             QWidget* dialog = test.waitDialog("resourceRuleDialog");
             ASSERT_TRUE(dialog);
             // Saved with nothing changed. The case counts on the dialog still sending an UPDATE,
             // which is what the trigger refuses.
             QTest::mouseClick(test.find<QPushButton>("saveButton", dialog), Qt::LeftButton);
         }},
        {"delete rule", "BEFORE DELETE ON resource_rule",
         [](ResourceRulesPageTest& test) { test.clickDeleteRule(true); }},
        {"delete resource", "BEFORE DELETE ON resource_rule_item",
         [](ResourceRulesPageTest& test) {
             QToolButton* menu = test.inDetails<QToolButton>("itemMenu");
             // The second entry of the menu is the delete one. It asks nothing, so triggering it
             // starts the write.
             menu->menu()->actions().at(1)->trigger();
         }},
    };
    for (const Case& c : cases) {
        letFileTriggersRun(*exec().connection());
        // Not a TEMP trigger, so it is stored in the database and not tied to the connection that
        // creates it. RAISE(ABORT) fails the statement with the given text, and the snack bar must
        // pass that text on.
        exec().rawUpdate(t("CREATE TRIGGER refuse ") + t(c.trigger) +
                         t(" BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END"));
        showPage();
        const QList<ResourceRuleMeta> shown = controller().rules();
        c.act(*this);
        ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); })) << c.name;
        EXPECT_TRUE(snack().startsWith(t("Resource rule change failed: "))) << c.name << snack().toStdString();
        EXPECT_TRUE(snack().contains(t("refused by trigger"))) << c.name << snack().toStdString();
        EXPECT_EQ(controller().rules(), shown) << c.name;
        EXPECT_EQ(count("resource_rule"), 1) << c.name;
        // Deleting a rule takes its resources along, so a count still at 1 shows that a refused
        // delete left no rule behind without its resource.
        EXPECT_EQ(count("resource_rule_item"), 1) << c.name;
        // Every round creates a trigger of this name, so the old one has to go or the next CREATE
        // TRIGGER would fail.
        exec().rawUpdate(t("DROP TRIGGER refuse"));
        // The next round then starts with no page from this one still alive.
        m_page.reset();
        spinFor(10);
    }
}

}  // namespace
