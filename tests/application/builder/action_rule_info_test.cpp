/*
 * Feeds stored action JSON to the rule reader and compares the result with the expected record.
 * The reader looks at the first step of the list alone and tells the rule's kind from which entity
 * key that step carries. Text that is not a list starting with such an object gives no info
 * instead of an error.
 */
#include "application/builder/action_step_reader.h"

#include "support/gtest_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

TEST(ActionRuleInfoTest, ReadsTheFirstStepOfARule) {
    ActionRuleInfo create;
    create.label = t("Welcome");
    create.kind = t("create");
    create.insertTable = t("letters");
    // Expected in the order of the JSON keys, with the null field x gone. The bare number 2 comes
    // back as the text 2, since a field expression is text.
    create.fieldExpressions = {{t("to"), t("{t}.\"id\"")}, {t("n"), t("2")}};
    ActionRuleInfo remove;
    remove.kind = t("delete");
    remove.deleteTable = t("letters");
    remove.deleteCondition = t("\"to\" = {t}.\"id\"");
    // With no condition in the JSON the member keeps its default, and the step is still read as a
    // delete.
    ActionRuleInfo removeWithoutWhere;
    removeWithoutWhere.kind = t("delete");
    removeWithoutWhere.deleteTable = t("letters");
    struct Case {
        const char* name;
        const char* json;
        std::optional<ActionRuleInfo> expected;
    } cases[] = {
        {"insert step, null field dropped, back-reference step not read",
         R"([{"type":"sql","sql":"INSERT","_label":"Welcome","_insert_entity":"letters",)"
         R"("_insert_fields":{"to":"{t}.\"id\"","x":null,"n":2}},{"type":"sql","_target":"letter"}])",
         create},
        {"delete step with a null label",
         R"([{"_label":null,"_delete_entity":"letters","_delete_where":"\"to\" = {t}.\"id\""}])", remove},
        {"delete step without condition", R"([{"_delete_entity":"letters"}])", removeWithoutWhere},
        {"neither insert nor delete", R"([{"type":"sql","sql":"UPDATE x SET a = 1","_target":"a"}])", std::nullopt},
        {"null insert entity", R"([{"_insert_entity":null}])", std::nullopt},
        {"not JSON", "rule", std::nullopt},
        {"empty list", "[]", std::nullopt},
        {"first element not an object", R"(["x",{"_delete_entity":"a"}])", std::nullopt},
        {"an object, not a list", R"({"_delete_entity":"a"})", std::nullopt},
    };
    // Each input runs even if an earlier one fails, and the case name tells which one it was.
    for (const Case& c : cases) EXPECT_EQ(ActionStepReader::extractActionRuleInfo(t(c.json)), c.expected) << c.name;
}

}  // namespace
