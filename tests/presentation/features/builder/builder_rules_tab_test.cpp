/*
 * Checks how BuilderRulesTab words stored rules and action rules, what it shows for given inputs
 * and which signals its controls emit. The first two tests run tables of rows through its static
 * text functions and need no widget. The others feed a tab through setInputs, find its parts by
 * object name, and read, click or measure them. Small helpers build the rows, so a case states
 * just the values that matter to it. Expected texts are the English ones, apart from one Russian
 * button text in the last test.
 */
#include "presentation/features/builder/builder_rules_tab.h"

#include "support/gtest_printers.h"
#include "support/screen_look.h"
#include "support/utf8_text.h"
#include "builder_test_field_row.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Field and message stay optional so that a case can tell "absent" (nullopt) from "present but
// empty". The signal checks further down compare whole rows, so a value set here is also part of
// what a signal must carry unchanged.
RuleRow ruleRow(const char* scope, std::optional<QString> field, QStringList excluded, const char* when,
                std::optional<QString> message, bool enabled = true) {
    RuleRow row;
    row.scope = t(scope);
    row.fieldName = std::move(field);
    row.excludedFields = std::move(excluded);
    row.whenExpr = t(when);
    row.message = std::move(message);
    row.enabled = enabled;
    return row;
}

// The steps are kept as text and not parsed here, so a case can pass broken ones such as "not
// json".
ActionRuleRow actionRow(const char* id, const char* event, std::optional<QString> field, const char* json) {
    ActionRuleRow row;
    row.actionId = t(id);
    row.event = t(event);
    row.fieldName = std::move(field);
    row.actionsJson = t(json);
    return row;
}

// The key must be set: an entity without one makes the tab show its no-table text instead of the
// lists. The title ends up in the heading, as "Access rules: Orders".
EntityRow orders() {
    EntityRow e;
    e.entityKey = t("orders");
    e.tableName = t("orders");
    e.title = t("Orders");
    return e;
}

// The fields whose labels the tab can look up. A stored name that is not among them, such as
// "gone", comes out as empty text in the expected strings.
const QList<FieldRow> kFields = {field("code", "Code"), field("total", "Total")};

// Texts come in the order findChildren walks the object tree. The caller compares them with the
// order of the stored rules.
QStringList texts(QWidget* root, const char* objectName) {
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>(t(objectName))) out << label->text();
    return out;
}

// isVisibleTo ignores whether root itself is on screen. A widget that does not exist counts as not
// shown, so the tab may either hide a part or leave it out.
bool shown(QWidget* root, const char* objectName) {
    QWidget* w = root->findChild<QWidget*>(t(objectName));
    return w && w->isVisibleTo(root);
}

// The subtitle joins the condition, the exceptions and the message with " | " and leaves out empty
// parts. Exceptions appear for the scope "record" alone: code, gone, total give "Exceptions: Code,
// , Total", where the unknown name keeps its place. A field stored with a record rule goes into
// the title in brackets, while a delete rule shows neither its field nor its exceptions. An
// unknown scope falls back to the title "Rule".
TEST(BuilderRulesTabTest, RuleEntriesTitleAndSubtitle) {
    struct Case {
        const char* name;
        RuleRow rule;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"field rule", ruleRow("field", t("total"), {t("total")}, "{t}.\"total\" > 5", t("Too late")),
         "Block edit: Total", "{t}.\"total\" > 5 | Message: Too late"},
        {"field rule whose field was removed", ruleRow("field", t("gone"), {t("gone")}, "1", std::nullopt),
         "Block edit: ", "1"},
        {"field rule without a field", ruleRow("field", std::nullopt, {}, "1", std::nullopt), "Block field edit", "1"},
        {"record rule with exceptions, one unknown",
         ruleRow("record", std::nullopt, {t("code"), t("gone"), t("total")}, "x", std::nullopt), "Block record edit",
         "x | Exceptions: Code, , Total"},
        {"record rule with a stored field", ruleRow("record", t("code"), {t("code")}, "x", t("M")),
         "Block record edit (except: Code)", "x | Exceptions: Code | Message: M"},
        {"delete rule with a field", ruleRow("delete", t("code"), {t("code")}, "x", std::nullopt),
         "Block record delete", "x"},
        {"exceptions shown for record only", ruleRow("delete", std::nullopt, {t("code")}, "x", std::nullopt),
         "Block record delete", "x"},
        {"empty condition and no message", ruleRow("delete", std::nullopt, {}, "", std::nullopt), "Block record delete",
         ""},
        {"empty message", ruleRow("delete", std::nullopt, {}, "", t("")), "Block record delete", ""},
        {"other scope", ruleRow("audit", t("code"), {}, "y", std::nullopt), "Rule", "y"},
    };
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a mismatch, and the case name tells which row failed.
        EXPECT_EQ(BuilderRulesTab::ruleEntryTitle(c.rule, kFields), t(c.title)) << c.name;
        EXPECT_EQ(BuilderRulesTab::ruleEntrySubtitle(c.rule, kFields), t(c.subtitle)) << c.name;
    }
}

// The title is the step's _label, or the action id when the label is null or empty, followed by
// the event. In these cases _insert_entity gives "Create record" and _delete_entity gives "Delete
// records", even without a "type" key. Steps that cannot be parsed still get an entry, so the rule
// does not vanish from the list.
TEST(BuilderRulesTabTest, ActionEntriesTitleSubtitleAndWhichAreListed) {
    struct Case {
        const char* name;
        ActionRuleRow row;
        // When false, the two texts after it are unused and left empty.
        bool listed;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"titled create rule",
         actionRow("rule_create_1", "create", std::nullopt,
                   R"([{"type":"sql","_label":"Welcome","_insert_entity":"letters","_insert_fields":{}}])"),
         true, "Welcome — Create", "Create record"},
        {"untitled create rule: the action id",
         actionRow("rule_create_1765800000000", "create", std::nullopt,
                   R"([{"type":"sql","_label":null,"_insert_entity":"letters","_insert_fields":{}}])"),
         true, "rule_create_1765800000000 — Create", "Create record"},
        {"blank label: the action id",
         actionRow("r1", "delete", std::nullopt, R"([{"_label":"","_delete_entity":"letters","_delete_where":"1"}])"),
         true, "r1 — Delete", "Delete records"},
        {"unreadable steps", actionRow("broken", "delete", std::nullopt, "not json"), true, "broken — Delete",
         "The stored steps cannot be read"},
        {"form button", actionRow("btn_go_1", "update", std::nullopt, "[]"), false, "", ""},
        {"field trigger", actionRow("auto_a_to_b_1", "create", t("code"), "[]"), false, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuilderRulesTab::listsAction(c.row), c.listed) << c.name;
        if (!c.listed) continue;
        EXPECT_EQ(BuilderRulesTab::actionEntryTitle(c.row), t(c.title)) << c.name;
        EXPECT_EQ(BuilderRulesTab::actionEntrySubtitle(c.row), t(c.subtitle)) << c.name;
    }
}

// One tab goes through several states in a row, so the test also proves that setInputs replaces
// what an earlier call showed.
TEST(BuilderRulesTabTest, ShowsTheListsOrTheNoTableText) {
    BuilderRulesTab tab;
    tab.resize(800, 600);
    tab.show();

    // No table (a new database): only the text, without buttons.
    tab.setInputs({std::nullopt, {}, {}, {}});
    EXPECT_TRUE(shown(&tab, "rulesNoTable"));
    EXPECT_EQ(tab.findChild<QLabel*>(t("rulesNoTable"))->text(), t("Create a table to add rules."));
    EXPECT_FALSE(shown(&tab, "rulesAddRule"));
    EXPECT_FALSE(shown(&tab, "rulesAddAction"));
    // The optional holds an entity this time, so having a value is not enough to get the lists.
    tab.setInputs({EntityRow::placeholder(), {}, {}, {}});
    EXPECT_TRUE(shown(&tab, "rulesNoTable")) << "a table without key counts as none";

    // Nothing stored yet.
    tab.setInputs({orders(), kFields, {}, {}});
    EXPECT_FALSE(shown(&tab, "rulesNoTable"));
    EXPECT_EQ(tab.findChild<QLabel*>(t("rulesHeading"))->text(), t("Access rules: Orders"));
    EXPECT_TRUE(shown(&tab, "rulesNoRules"));
    EXPECT_TRUE(shown(&tab, "rulesNoActions"));

    // Only buttons and triggers: neither entries nor "No actions yet.".
    const QList<RuleRow> rules = {ruleRow("delete", std::nullopt, {}, "1", std::nullopt),
                                  ruleRow("field", t("code"), {t("code")}, "2", std::nullopt, false)};
    // Both stored actions are of the unlisted kind. The hint for "no actions" therefore depends on
    // the stored rows, not on how many entries are visible.
    tab.setInputs(
        {orders(),
         kFields,
         rules,
         {actionRow("btn_go_1", "update", std::nullopt, "[]"), actionRow("auto_a_to_b_1", "create", t("code"), "[]")}});
    EXPECT_FALSE(shown(&tab, "rulesNoRules"));
    EXPECT_FALSE(shown(&tab, "rulesNoActions"));
    EXPECT_TRUE(tab.findChildren<QWidget*>(t("rulesActionEntry")).isEmpty());
    // Entries follow the stored order. The index-based checks of switches and menus below rely on
    // it: 0 is the delete rule, 1 the disabled field rule.
    EXPECT_EQ(texts(&tab, "rulesEntryTitle"), (QStringList{t("Block record delete"), t("Block edit: Code")}));

    // The switch and the menu ask the page; tapping does nothing else.
    QSignalSpy toggled(&tab, &BuilderRulesTab::toggleRuleRequested);
    QSignalSpy edited(&tab, &BuilderRulesTab::editRuleRequested);
    QSignalSpy deleted(&tab, &BuilderRulesTab::deleteRuleRequested);
    const QList<QCheckBox*> switches = tab.findChildren<QCheckBox*>(t("rulesEntrySwitch"));
    // ASSERT stops the test here, because at(1) on a shorter list would be out of range.
    ASSERT_EQ(switches.size(), 2);
    EXPECT_TRUE(switches.at(0)->isChecked());
    EXPECT_FALSE(switches.at(1)->isChecked());
    // This rule is stored as disabled, so the click asks for it to be enabled.
    switches.at(1)->click();
    const QList<QToolButton*> menus = tab.findChildren<QToolButton*>(t("rulesEntryMenu"));
    ASSERT_EQ(menus.size(), 2);
    // trigger() fires the menu's action without opening the menu.
    menus.at(0)->menu()->findChild<QAction*>(t("rulesEntryEdit"))->trigger();
    menus.at(1)->menu()->findChild<QAction*>(t("rulesEntryDelete"))->trigger();
    // Lets queued work run before the signals are counted, so one that arrives late or twice is
    // seen too.
    QApplication::processEvents();
    ASSERT_EQ(toggled.size(), 1);
    // The row travels as it is stored, still with enabled false; the wanted state is the separate
    // second argument.
    EXPECT_EQ(toggled.at(0).at(0).value<RuleRow>(), rules.at(1));
    EXPECT_TRUE(toggled.at(0).at(1).toBool());
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<RuleRow>(), rules.at(0));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.at(0).at(0).value<RuleRow>(), rules.at(1));

    QSignalSpy addRule(&tab, &BuilderRulesTab::createRuleRequested);
    QSignalSpy addAction(&tab, &BuilderRulesTab::createActionRuleRequested);
    tab.findChild<QPushButton*>(t("rulesAddRule"))->click();
    tab.findChild<QPushButton*>(t("rulesAddAction"))->click();
    EXPECT_EQ(addRule.size(), 1);
    EXPECT_EQ(addAction.size(), 1);
}

// The two widths lie on either side of the limit: 559 must stack each button under its heading,
// 560 must put both on one row.
TEST(BuilderRulesTabTest, ButtonsSitUnderTheirHeadingsBelow560) {
    BuilderRulesTab tab;
    tab.setInputs({orders(), kFields, {}, {}});
    tab.show();
    for (const int width : {559, 560}) {
        tab.resize(width, 600);
        // The layout moves its widgets while events are processed; without this the positions
        // could still be those of the previous width.
        QApplication::processEvents();
        for (const auto& [heading, button] :
             {std::pair{"rulesHeading", "rulesAddRule"}, std::pair{"rulesActionsHeading", "rulesAddAction"}}) {
            auto* h = tab.findChild<QLabel*>(t(heading));
            auto* b = tab.findChild<QPushButton*>(t(button));
            // Both positions are mapped to the tab, since pos() is relative to a widget's own
            // parent and the two parents may differ.
            const QPoint hPos = h->mapTo(&tab, QPoint(0, 0));
            const QPoint bPos = b->mapTo(&tab, QPoint(0, 0));
            if (width < 560) {
                EXPECT_GE(bPos.y(), hPos.y() + h->height()) << width << " " << button;
                EXPECT_EQ(bPos.x(), hPos.x()) << width << " " << button;
            } else {
                // On one row the button starts above the heading's lower edge and lies far to the
                // right: at 560 it must start more than 280 pixels after the heading's left edge.
                EXPECT_LT(bPos.y(), hPos.y() + h->height()) << width << " " << button;
                EXPECT_GT(bPos.x(), hPos.x() + width / 2) << width << " " << button;
            }
        }
    }
}

// The tab with entries in English and Russian, light and dark, at the narrow
// and wide widths: nothing is cut. With BRELLOQUIN_RENDER_DIR set, each is
// saved there as a PNG to look at.
TEST(BuilderRulesTabTest, TextsFit) {
    forEachScreenLook([](const ScreenLook& look) {
        // 360 is below the 560 limit and 800 above it, so both arrangements of heading and button
        // are checked. The tab is built anew for each width and look.
        for (const int width : {360, 800}) {
            BuilderRulesTab tab;
            tab.setInputs({orders(),
                           kFields,
                           {ruleRow("record", std::nullopt, {t("code")}, "{t}.\"total\" > 5", t("Closed")),
                            ruleRow("field", t("total"), {t("total")}, "1", std::nullopt, false)},
                           {actionRow("rule_create_1", "create", std::nullopt,
                                      R"([{"_label":"Welcome","_insert_entity":"l","_insert_fields":{}}])"),
                            actionRow("rule_delete_1", "delete", std::nullopt, "[]")}});
            tab.resize(width, 520);
            tab.show();
            QApplication::processEvents();
            // The same label goes into the failure message and the picture's name, so a failed
            // check can be matched with its picture.
            const std::string label = look.name() + "_" + std::to_string(width);
            expectNothingCut(&tab, label);
            // Guards the test itself: if the translation were not loaded, the English texts might
            // fit and the Russian ones would go unchecked.
            if (look.russian) {
                EXPECT_EQ(tab.findChild<QPushButton*>(t("rulesAddRule"))->text(), t("Добавить правило"));
            }
            saveRender(&tab, t("rules_tab_") + QString::fromStdString(label));
        }
    });
}

}  // namespace
