/*
 * Checks how a form's metadata becomes one sorted list of items, how that list is cut into tab
 * sections, and how wide an item is drawn in a row. The tests build metadata in memory and call
 * DynamicFormItems directly, so no form is shown and no record is read. Small builders fill in
 * just what a case needs, and describe turns items into short strings, so a single list comparison
 * checks kind, identity and order together.
 */
#include "presentation/widgets/record_form/dynamic_form_items.h"

#include <gtest/gtest.h>

namespace {

// Without a sort order, gather numbers the field by its place among the shown fields; without a
// width, the field fills its row. Callers that need only a width pass {} for the order.
FieldMeta field(const char* name, FieldType type = FieldType::Text, std::optional<qint64> sortOrder = std::nullopt,
                std::optional<double> width = std::nullopt) {
    FieldMeta f;
    f.name = QLatin1String(name);
    f.type = type;
    f.sortOrder = sortOrder;
    f.width = width;
    return f;
}

FormLayoutItemMeta tab(const char* label, qint64 order, bool hidden = false) {
    return FormLayoutItemMeta{FormLayoutItemKind::Tab, QString::fromUtf8(label), order, hidden};
}

// Reads only the member that belongs to the item's kind, so that member must be filled. The prefix
// keeps kinds apart when names match, and tabs and dividers, which share one kind, get different
// prefixes.
QString describe(const FormItem& item) {
    switch (item.kind) {
    case FormItemKind::field: return QStringLiteral("f:") + item.field->name;
    case FormItemKind::action: return QStringLiteral("a:") + item.action->actionId;
    case FormItemKind::layout:
        return (item.layout->kind == FormLayoutItemKind::Tab ? QStringLiteral("t:") : QStringLiteral("d:")) +
               item.layout->label;
    case FormItemKind::relation: return QStringLiteral("r:") + QString::number(item.relation->id);
    }
    // Reached only by a value outside the enumerators; it gives that path a return value.
    return {};
}

QStringList describe(const QList<FormItem>& items) {
    QStringList out;
    for (const FormItem& item : items) out << describe(item);
    return out;
}

TEST(DynamicFormItemsTest, GathersShownItemsInStableSortOrder) {
    EntityMeta meta;
    meta.entityKey = QStringLiteral("e");
    // The primary key is absent from the expected list, although its field is not hidden and has
    // sort order 0.
    meta.primaryKey = QStringLiteral("id");
    // Fields without a sort order count only shown fields: "a" is 0, "b" 1.
    meta.fields = {field("id", FieldType::Int, 0), field("hidden"), field("a"), field("b"),
                   field("late", FieldType::Text, 5)};
    meta.fields[1].isHidden = true;
    meta.formActions = {FormAction{QStringLiteral("go"), QStringLiteral("Go"), 1, std::nullopt}};
    // D shares order 0 with field a, and T shares order 1 with b, the button and collection 7, so
    // both groups depend on the rule for ties.
    meta.formLayoutItems = {tab("T", 1), tab("gone", 0, true),
                            FormLayoutItemMeta{FormLayoutItemKind::Divider, QStringLiteral("D"), 0, false}};
    CollectionRelationMeta placed;
    placed.id = 7;
    CollectionRelationMeta unplaced;
    unplaced.id = 8;
    CollectionRelationMeta hiddenPlacement;
    hiddenPlacement.id = 9;
    // Three relations give three outcomes: 7 is placed at order 1 and appears, 8 has no placement
    // and is left out, and 9 has one that is hidden, so it is left out too.
    meta.relations = {placed, unplaced, hiddenPlacement};
    meta.formRelationItems = {FormRelationItemMeta{7, 1, false}, FormRelationItemMeta{9, 0, true}};

    // Equal sort orders keep the gathering order: fields, buttons, layout, collections.
    EXPECT_EQ(describe(DynamicFormItems::gather(meta)),
              (QStringList{"f:a", "d:D", "f:b", "a:go", "t:T", "r:7", "f:late"}));
}

TEST(DynamicFormItemsTest, SplitsIntoTabSections) {
    const auto item = [](const char* name, qint64 order) {
        FormItem i;
        i.field = field(name);
        i.sortOrder = order;
        return i;
    };
    const auto tabItem = [](const char* label) {
        FormItem i;
        i.kind = FormItemKind::layout;
        i.layout = tab(label, 0);
        return i;
    };
    struct Case {
        const char* name;
        QList<FormItem> items;
        QStringList titles;
        QList<int> counts;
    };
    // A tab opens a section for the items after it, and a section without items is dropped. So a,
    // Empty, Kept, b gives Main with a and Kept with b, the label trimmed. If that would leave no
    // section, one empty Main remains.
    const QList<Case> cases = {
        {"no tabs", {item("a", 0), item("b", 1)}, {"Main"}, {2}},
        {"only after a tab: no Main", {tabItem("First"), item("a", 0)}, {"First"}, {1}},
        {"two tabs in a row drop the first",
         {item("a", 0), tabItem("Empty"), tabItem("  Kept "), item("b", 1)},
         {"Main", "Kept"},
         {1, 1}},
        {"a blank label is Tab", {item("a", 0), tabItem("   "), item("b", 1)}, {"Main", "Tab"}, {1, 1}},
        {"an empty form keeps Main", {}, {"Main"}, {0}},
        {"only tabs keep Main", {tabItem("x"), tabItem("y")}, {"Main"}, {0}},
    };
    for (const Case& c : cases) {
        const QList<FormTabSection> sections = DynamicFormItems::split(c.items);
        QStringList titles;
        QList<int> counts;
        for (const FormTabSection& s : sections) {
            titles << s.title;
            counts << static_cast<int>(s.items.size());
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(counts, c.counts) << c.name;
    }
    // With three sections the valid indexes are 0 to 2. An index outside them goes to the first
    // tab, not to the nearest one: 3 gives 0, not 2.
    EXPECT_EQ(DynamicFormItems::clampTab(2, 3), 2);
    EXPECT_EQ(DynamicFormItems::clampTab(3, 3), 0);
    EXPECT_EQ(DynamicFormItems::clampTab(-1, 3), 0);
}

TEST(DynamicFormItemsTest, WidthsSnapToRowsWithGaps) {
    EntityMeta meta;
    // This entry makes the field ref a lookup. The field itself is a plain Int, so the metadata
    // has to be passed along with it for the narrow-row rule to apply.
    meta.lookups = {
        LookupFieldMeta{QStringLiteral("ref"), QStringLiteral("other"), QStringLiteral("name"), std::nullopt, false}};
    // A row of 500 is narrow and one of 540 is not. In a narrow row a date, zoned or lookup
    // quarter grows to a half, (500 - 12) / 2 = 244, while a text quarter stays (500 - 36) / 4 =
    // 116.
    struct Case {
        const char* name;
        FieldMeta field;
        double row;
        double width;
    };
    // Gaps are 12 px, and snapped fractions give up their share of them. In 1000 px a half is
    // (1000 - 12) / 2 = 494 and a quarter (1000 - 36) / 4 = 241. Two thirds and three quarters
    // give up one gap, as in (1012 - 12) * 0.75 = 750. A fraction near none of these, such as 0.4,
    // is taken of the whole row.
    const QList<Case> cases = {
        {"half of 1000", field("t", FieldType::Text, {}, 0.5), 1000, 494},
        {"0.49 is near a half", field("t", FieldType::Text, {}, 0.49), 1000, 494},
        {"two thirds", field("t", FieldType::Text, {}, 0.66), 1012, 666.6666666666666},
        {"three quarters", field("t", FieldType::Text, {}, 0.75), 1012, 750},
        {"0.34 is a third", field("t", FieldType::Text, {}, 0.34), 1000, (1000 - 24) / 3.0},
        {"a quarter", field("t", FieldType::Text, {}, 0.25), 1000, 241},
        {"0.4 is plain", field("t", FieldType::Text, {}, 0.4), 1000, 400},
        {"above 1 fills", field("t", FieldType::Text, {}, 1.5), 1000, 1000},
        {"0 fills", field("t", FieldType::Text, {}, 0), 1000, 1000},
        {"no width fills", field("t"), 1000, 1000},
        {"narrow date quarter is half a row", field("d", FieldType::Date, {}, 0.25), 500, 244},
        {"narrow zoned quarter is half a row", field("z", FieldType::DatetimeTz, {}, 0.25), 500, 244},
        {"narrow lookup quarter is half a row", field("ref", FieldType::Int, {}, 0.25), 500, 244},
        {"narrow text quarter stays", field("t", FieldType::Text, {}, 0.25), 500, 116},
        {"narrow date wider than half keeps its width", field("d", FieldType::Date, {}, 0.75), 500, 366},
        {"a date at 540 is not narrow", field("d", FieldType::Date, {}, 0.25), 540, 126},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DynamicFormItems::fieldWidth(meta, c.field, c.row), c.width) << c.name;

    // A width of 0 means different things to the two functions: actionWidth returns no width at
    // all, while formActionWidth returns the whole row.
    EXPECT_EQ(DynamicFormItems::actionWidth(0.0, 1000), std::nullopt);
    EXPECT_EQ(DynamicFormItems::actionWidth(-1.0, 1000), std::nullopt);
    EXPECT_EQ(DynamicFormItems::actionWidth(2.0, 1000), 1000.0);
    EXPECT_EQ(DynamicFormItems::actionWidth(0.5, 1000), 494.0);
    EXPECT_EQ(DynamicFormItems::formActionWidth(0.0, 1000), 1000.0);
    EXPECT_EQ(DynamicFormItems::formActionWidth(std::nullopt, 1000), 1000.0);
    EXPECT_EQ(DynamicFormItems::formActionWidth(1.2, 1000), 1000.0);
    EXPECT_EQ(DynamicFormItems::formActionWidth(0.25, 1000), 241.0);
    // Clamped into the row.
    EXPECT_EQ(DynamicFormItems::snapWidth(0.5, 5), 0.0);
}

}  // namespace
