/*
 * Checks how stored metadata rows turn into the builder's typed structs, and what the readers do
 * with missing, null, blank or oddly typed values. The rows are built in memory as SqlRow, read
 * through fromRow and mostly compared with a whole expected struct, so no database is involved.
 * The readers are not equally lenient: flags and lists fall back quietly, while text in a number
 * column such as sort_order throws.
 */
#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_relation_row.h"
#include "application/builder/builder_row_values.h"
#include "application/builder/builder_rule_row.h"
#include "core/errors/app_exception.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// A default-built SqlValue, used below where a column is present but holds no value.
const SqlValue kNull;
QStringList names(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* n : list) out << QString::fromUtf8(n);
    return out;
}

// Text is trimmed and matched without regard to case, a number is true when it is not zero, and
// the fallback answers for null and for unknown text. Where the value is recognised, the fallback
// is the opposite of the expected result, so returning it by mistake would fail: " 0 " has
// fallback true and must give false.
TEST(BuilderRowValuesTest, AsBoolReadsFlagsLeniently) {
    struct Case {
        const char* name;
        SqlValue value;
        bool fallback;
        bool expected;
    } cases[] = {
        {"trimmed upper-case text", SqlValue(" TRUE "), false, true},
        {"unknown text takes the fallback", SqlValue("yes"), false, false},
        {"unknown text takes the fallback true", SqlValue("yes"), true, true},
        {"number 2", SqlValue(2), false, true},
        {"real zero", SqlValue(0.0), true, false},
        {"none with fallback true", kNull, true, true},
        {"none with fallback false", kNull, false, false},
        {"text 0 with spaces", SqlValue(" 0 "), true, false},
        {"text false", SqlValue("False"), true, false},
        {"text 1", SqlValue("1"), false, true},
    };
    for (const Case& c : cases) EXPECT_EQ(asBool(c.value, c.fallback), c.expected) << c.name;
}

// Letters are lower-cased, each run of other characters becomes one underscore, and underscores at
// either end are dropped. In "Order Items (2024)" the space and opening parenthesis together give
// one underscore and the closing one gives none, hence order_items_2024. The é of "Café" is
// outside the kept letters, and text with nothing to keep gives an empty key.
TEST(BuilderRowValuesTest, SafeKeyKeepsLatinCyrillicAndDigits) {
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"Клиенты и заказы", "клиенты_и_заказы"},
        {"Order Items (2024)", "order_items_2024"},
        {"__A__", "a"},
        {"Ёлка", "ёлка"},
        {"Café", "caf"},
        {"!!!", ""},
        {"", ""},
        {"a--b__c", "a_b_c"},
        {" Orders ", "orders"},
    };
    for (const Case& c : cases) EXPECT_EQ(_safeKey(t(c.text)), t(c.key)) << c.text;
}

// The search fields may be a JSON array or a comma list. In the list " name, code ,, " the parts
// are trimmed and empty ones dropped, leaving name and code. Both primary_key and key_field become
// id when missing, and "yes" is no known flag, so template_seed_data stays false.
TEST(BuilderRowsTest, EntityRowReadsDefaultsAndBothSearchFieldForms) {
    struct Case {
        const char* name;
        SqlRow row;
        EntityRow expected;
    } cases[] = {
        {"empty row", SqlRow{}, EntityRow{}},
        {"JSON search fields",
         SqlRow{{"entity_key", "orders"},
                {"table_name", "Orders"},
                {"title", "Orders"},
                {"primary_key", "pk"},
                {"key_field", "code"},
                {"search_fields", "[\"name\",\"code\"]"},
                {"template_seed_data", 1}},
         EntityRow{t("orders"), t("Orders"), t("Orders"), t("pk"), t("code"), names({"name", "code"}), true}},
        {"comma list", SqlRow{{"entity_key", "o"}, {"search_fields", " name, code ,, "}, {"template_seed_data", "yes"}},
         EntityRow{t("o"), {}, {}, t("id"), t("id"), names({"name", "code"}), false}},
        {"blank search fields", SqlRow{{"search_fields", "  "}}, EntityRow{}},
        {"JSON that is no array reads as a comma list", SqlRow{{"search_fields", "{\"a\":1}"}},
         EntityRow{{}, {}, {}, t("id"), t("id"), names({"{\"a\":1}"}), false}},
        {"number title", SqlRow{{"title", 42}}, EntityRow{{}, {}, t("42"), t("id"), t("id"), {}, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(EntityRow::fromRow(c.row), c.expected) << c.name;
    // The placeholder has to equal a default EntityRow, which is also what an empty row reads as.
    EXPECT_EQ(EntityRow::placeholder(), EntityRow{});
}

// Data fields come from fromRow and layout items from fromLayoutRow, which fills in the rest
// itself: the name is built from the id, the type is layout, the item is read-only and its width
// is 1.
TEST(BuilderRowsTest, FieldRowReadsDataFieldsAndLayoutItems) {
    // Expected result of the all-columns row, where several values change on the way: is_readonly
    // 2 becomes true, sort_order 3.9 is cut to 3 rather than rounded, and the number 0 in
    // default_value becomes the text "0".
    FieldRow full;
    full.id = 7;
    full.entityKey = t("orders");
    full.name = t("total");
    full.label = t("Total");
    full.type = t("real");
    full.isNullable = false;
    full.isReadonly = true;
    full.isHidden = false;
    full.sortOrder = 3;
    full.width = 0.5;
    full.actionWidth = 0.25;
    full.displayFormat = t("money");
    full.uiRows = 4;
    full.defaultValue = t("0");
    full.defaultExpr = t("1+1");

    FieldRow tab;
    tab.id = 3;
    tab.name = t("__layout_3");
    tab.label = t("Tab");
    tab.type = t("layout");
    tab.kind = t("tab");
    tab.isReadonly = true;
    tab.isHidden = false;
    tab.sortOrder = 2;
    tab.width = 1.0;
    // Starts from the tab, since type, read-only flag and width are the same. Its row has only a
    // null label, so the id is 0, the kind falls back to divider and, with is_hidden missing, the
    // item counts as hidden.
    FieldRow divider = tab;
    divider.id = 0;
    divider.name = t("__layout_0");
    divider.label = t("Divider");
    divider.kind = t("divider");
    divider.isHidden = true;
    divider.sortOrder = 0;

    struct Case {
        const char* name;
        FieldRow read;
        FieldRow expected;
    } cases[] = {
        {"all columns",
         FieldRow::fromRow(SqlRow{{"id", 7},
                                  {"entity_key", "orders"},
                                  {"name", "total"},
                                  {"label", "Total"},
                                  {"type", "real"},
                                  {"is_nullable", 0},
                                  {"is_readonly", 2},
                                  {"is_hidden", 0.0},
                                  {"sort_order", 3.9},
                                  {"width", 0.5},
                                  {"action_width", 0.25},
                                  {"display_format", "money"},
                                  {"ui_rows", 4},
                                  {"default_value", 0},
                                  {"default_expr", "1+1"}}),
         full},
        {"read-only 0", FieldRow::fromRow(SqlRow{{"is_readonly", 0}, {"is_hidden", 0}}),
         [] {
             FieldRow f;
             return f;
         }()},
        {"tab with a blank label",
         FieldRow::fromLayoutRow(
             SqlRow{{"id", 3}, {"kind", "tab"}, {"label", "  "}, {"sort_order", 2}, {"is_hidden", 0}}),
         tab},
        {"no kind is a divider", FieldRow::fromLayoutRow(SqlRow{{"label", kNull}}), divider},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read, c.expected) << c.name;
    EXPECT_TRUE(tab.isTabLayout());
    EXPECT_FALSE(divider.isTabLayout());

    const FieldRow blank = FieldRow::empty();
    EXPECT_EQ(blank.type, t("text"));
    EXPECT_TRUE(blank.isNullable);
    EXPECT_FALSE(blank.isReadonly);
    EXPECT_FALSE(blank.isHidden);
    EXPECT_FALSE(blank.kind.has_value());
}

// Columns are found by name in rows of every width, the first and the last
// column among them, and a name that only starts like a column's is none.
TEST(BuilderRowsTest, ColumnsAreFoundInNarrowAndWideRows) {
    for (const int width : {2, 3, 64, 65, 200}) {
        QStringList header{t("name")};
        std::vector<SqlValue> values{SqlValue(t("client"))};
        // The bound leaves one place for label: at width 3 only extra_1 is added, which makes
        // name, extra_1 and label.
        for (int i = 1; i + 1 < width; ++i) {
            header << t("extra_%1").arg(i);
            values.emplace_back(i);
        }
        header << t("label");
        values.emplace_back(t("Client"));
        const SqlRow row(std::make_shared<const SqlColumns>(header), values);
        const FieldRow field = FieldRow::fromRow(row);
        EXPECT_EQ(field.name, t("client")) << width;
        EXPECT_EQ(field.label, t("Client")) << width;
        EXPECT_EQ(rowvalue::optionalText(row, "labe"), std::nullopt) << width;
        // extra_1 exists from width 3 on and holds 1; at width 2 the column is missing and the
        // integer reads as 0.
        EXPECT_EQ(rowvalue::integer(row, "extra_1"), width > 2 ? 1 : 0) << width;
    }
}

// The readers do not parse digits out of text: even "1" stored as text in sort_order throws. A
// missing number column is no error and reads as 0, as extra_1 does above.
TEST(BuilderRowsTest, TextInANumberColumnFailsTheRead) {
    EXPECT_THROW(FieldRow::fromRow(SqlRow{{"sort_order", "first"}}), FormatException);
    EXPECT_THROW(FieldRow::fromRow(SqlRow{{"width", "wide"}}), FormatException);
    EXPECT_THROW(RuleRow::fromRow(SqlRow{{"id", "x"}}), FormatException);
    EXPECT_THROW(RelationRow::fromRow(SqlRow{{"sort_order", "1"}}), FormatException);
    // The button width is the one number column that reads a text as none.
    EXPECT_FALSE(FormActionRow::fromRow(SqlRow{{"form_width", "wide"}}).formWidth.has_value());
}

// Stricter than asBool: 2 and the text "1" are true there but leave the search off here.
TEST(BuilderRowsTest, LookupRowSearchIsOnOnlyForOne) {
    struct Case {
        const char* name;
        SqlValue search;
        bool expected;
    } cases[] = {
        {"1", SqlValue(1), true}, {"2", SqlValue(2), false},        {"0", SqlValue(0), false},
        {"none", kNull, false},   {"text 1", SqlValue("1"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupRow::fromRow(SqlRow{{"lookup_enable_search", c.search}}).enableSearch, c.expected) << c.name;

    // The fifth expected value, id, comes from no column of this row; it is the default. The
    // filter stays the stored JSON text.
    const LookupRow l = LookupRow::fromRow(SqlRow{{"id", 4},
                                                  {"entity_key", "orders"},
                                                  {"field_name", "client"},
                                                  {"lookup_entity", "clients"},
                                                  {"base_filter", "{\"op\":\"and\"}"}});
    EXPECT_EQ(l, (LookupRow{4, t("orders"), t("client"), t("clients"), t("id"), t("{\"op\":\"and\"}"), false}));
}

// Unlike an entity's search_fields, a comma list is not accepted here: "name, qty" gives an empty
// list, as an object or blank text does. Numbers in the array become text, so 1 reads as "1".
TEST(BuilderRowsTest, RelationRowDisplayFieldsAreAJsonArrayOnly) {
    struct Case {
        const char* stored;
        QStringList expected;
    } cases[] = {
        {"[\"name\",\"qty\"]", names({"name", "qty"})},
        {"name, qty", {}},
        {"{\"a\":1}", {}},
        {"  ", {}},
        {"[1,\"x\"]", names({"1", "x"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelationRow::fromRow(SqlRow{{"display_fields", c.stored}}).displayFields, c.expected) << c.stored;
    EXPECT_TRUE(RelationRow::fromRow(SqlRow{}).displayFields.isEmpty());

    const RelationRow r = RelationRow::fromRow(SqlRow{{"id", 2},
                                                      {"entity_key", "orders"},
                                                      {"name", "Items"},
                                                      {"child_entity", "items"},
                                                      {"foreign_key_in_child", "order_id"},
                                                      {"sort_order", 5}});
    EXPECT_EQ(r, (RelationRow{2, t("orders"), t("Items"), t("items"), t("order_id"), 5, {}}));

    const RelationPlacementRow p =
        RelationPlacementRow::fromRow(SqlRow{{"id", 1}, {"relation_id", 2}, {"sort_order", 9}, {"is_hidden", "true"}});
    EXPECT_EQ(p, (RelationPlacementRow{1, 2, 9, true, false}));
    // A placement without is_hidden is visible, whereas a layout item without it is hidden.
    EXPECT_FALSE(RelationPlacementRow::fromRow(SqlRow{}).isHidden);
}

// The rule's own field is added at the end unless the stored array names it already: ["note"] with
// status gives note, status. Stored text that is not a JSON array counts as an empty list rather
// than an error, so the own field still gets in. Null and empty items are skipped, and an empty
// own field is not added.
TEST(BuilderRowsTest, RuleRowExcludesItsOwnFieldOnce) {
    struct Case {
        const char* name;
        SqlValue fieldName;
        SqlValue excluded;
        QStringList expected;
    } cases[] = {
        {"own field already listed", SqlValue("status"), SqlValue("[\"status\",\"note\"]"), names({"status", "note"})},
        {"not JSON", SqlValue("status"), SqlValue("not json"), names({"status"})},
        {"JSON object", SqlValue("status"), SqlValue("{\"a\":1}"), names({"status"})},
        {"nulls and empty names skipped", kNull, SqlValue("[null,\"\",\"a\",2]"), names({"a", "2"})},
        {"own field appended", SqlValue("status"), SqlValue("[\"note\"]"), names({"note", "status"})},
        {"empty own field", SqlValue(""), kNull, {}},
        {"nothing", kNull, kNull, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleRow::fromRow(SqlRow{{"field_name", c.fieldName}, {"excluded_fields", c.excluded}}).excludedFields,
                  c.expected)
            << c.name;

    // A missing enabled column counts as on; the stored 0 further down turns the rule off.
    const RuleRow defaults = RuleRow::fromRow(SqlRow{});
    EXPECT_EQ(defaults.scope, t("record"));
    EXPECT_TRUE(defaults.enabled);
    EXPECT_FALSE(defaults.message.has_value());
    EXPECT_FALSE(defaults.fieldName.has_value());
    // No excluded_fields column is given, yet the result lists status, because the rule's own
    // field is added.
    const RuleRow stored = RuleRow::fromRow(SqlRow{{"id", 3},
                                                   {"scope", "field"},
                                                   {"field_name", "status"},
                                                   {"when_expr", "{t}.\"x\" > 1"},
                                                   {"message", "No"},
                                                   {"enabled", 0},
                                                   {"sort_order", 2}});
    EXPECT_EQ(stored, (RuleRow{3, t("field"), t("status"), names({"status"}), t("{t}.\"x\" > 1"), t("No"), false, 2}));
}

TEST(BuilderRowsTest, ActionButtonAndFormulaRowsReadTheirColumns) {
    EXPECT_EQ(ActionRuleRow::fromRow(SqlRow{{"action_id", "a1"},
                                            {"event", "create"},
                                            {"field_name", kNull},
                                            {"actions_json", "[]"},
                                            {"sort_order", 4}}),
              (ActionRuleRow{t("a1"), t("create"), std::nullopt, t("[]"), 4}));
    EXPECT_EQ(ActionRuleRow::fromRow(SqlRow{}), ActionRuleRow{});

    // A whole number is widened to 1.0 and text gives no width, so a bad value here does not stop
    // the row from being read.
    struct Case {
        const char* name;
        SqlValue width;
        std::optional<double> expected;
    } cases[] = {
        {"real", SqlValue(0.5), 0.5},
        {"integer", SqlValue(1), 1.0},
        {"text", SqlValue("wide"), std::nullopt},
        {"none", kNull, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormActionRow::fromRow(SqlRow{{"form_width", c.width}}).formWidth, c.expected) << c.name;
    EXPECT_EQ(FormActionRow::fromRow(SqlRow{{"id", 2},
                                            {"entity_key", "o"},
                                            {"action_id", "btn"},
                                            {"label", "Go"},
                                            {"sort_order", 1},
                                            {"is_hidden", 1}}),
              (FormActionRow{2, t("o"), t("btn"), t("Go"), 1, true, std::nullopt}));
    EXPECT_EQ(FormulaRow::fromRow(SqlRow{{"field_name", "sum"}}).fieldName, t("sum"));
    // QString's comparison treats null and empty as equal, so this asks only for no text.
    EXPECT_EQ(FormulaRow::fromRow(SqlRow{}).fieldName, QString());
}

}  // namespace
