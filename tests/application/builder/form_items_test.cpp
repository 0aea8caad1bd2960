/*
 * Checks how data fields, layout items, buttons and collections are put into one sorted form list,
 * and which sort number a new item gets. The first tests feed hand-built rows to the merge, the
 * palette and the sort functions. FormListsTest then stores the same kinds of rows through the
 * repository, loads them with BuilderFormLists and passes them to the same merge, so that loading
 * and merging are checked together.
 */
#include "application/builder/form_items.h"

#include "application/builder/builder_form_lists.h"
#include "application/builder/form_sort_order.h"
#include "builder_repo_fixture.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Leaves kind unset, which is what sets a data field apart from a layout item, since both are a
// FieldRow.
FieldRow dataField(qint64 id, const char* name, qint64 sort, const char* label = "") {
    FieldRow f;
    f.id = id;
    f.name = t(name);
    f.label = t(label);
    f.sortOrder = sort;
    return f;
}

FieldRow layoutItem(qint64 id, const char* kind, qint64 sort, const char* label) {
    FieldRow f;
    f.id = id;
    f.name = QStringLiteral("__layout_%1").arg(id);
    f.type = t("layout");
    f.kind = t(kind);
    f.label = t(label);
    f.sortOrder = sort;
    return f;
}

FormActionRow button(qint64 id, const char* actionId, qint64 sort, const char* label) {
    FormActionRow b;
    b.id = id;
    b.actionId = t(actionId);
    b.label = t(label);
    b.sortOrder = sort;
    return b;
}

// Carries no form position; the merge takes that from the placement with the same relation id.
RelationRow collection(qint64 id, const char* name, const char* child) {
    RelationRow r;
    r.id = id;
    r.name = t(name);
    r.childEntity = t(child);
    return r;
}

RelationPlacementRow place(qint64 relationId, qint64 sort) {
    RelationPlacementRow p;
    p.relationId = relationId;
    p.sortOrder = sort;
    return p;
}

// Reduces items to their keys. A key is a prefix for the sort of item and the row id: fl_ for
// layout, ff_ for a data field, a_ for a button and r_ for a collection. The prefix keeps equal
// ids from different tables apart.
QStringList keys(const QList<FormItem>& items) {
    QStringList out;
    for (const FormItem& item : items) out << item.key;
    return out;
}

TEST(MergeFormItems, OrdersKeysAndFilters) {
    const QList<FieldRow> fields = {dataField(1, "code", 3, "Code"), layoutItem(7, "tab", 0, "Main"),
                                    layoutItem(8, "divider", 5, "Money line"), dataField(2, "total", 6, "Total")};
    const QList<FormActionRow> buttons = {button(4, "btn_pay", 3, "Pay"), button(5, "btn_print", 1, "Print")};
    const QList<RelationRow> relations = {collection(10, "Lines", "order_lines"), collection(11, "Notes", "notes")};
    // No relation has the id 99, so this placement must leave no item behind.
    const QList<RelationPlacementRow> placements = {place(10, 3), place(11, 9), place(99, 2)};
    struct Case {
        const char* name;
        const char* search;
        // In the search for "o", Main is found through the word layout and Lines through its child
        // key order_lines, while neither button has that letter in its label or id.
        QStringList expected;
    } cases[] = {
        {"ties: field, then button, then collection; a placement of a deleted collection skipped",
         "",
         {t("fl_7"), t("a_5"), t("ff_1"), t("a_4"), t("r_10"), t("fl_8"), t("ff_2"), t("r_11")}},
        {"blank search lists everything",
         "   ",
         {t("fl_7"), t("a_5"), t("ff_1"), t("a_4"), t("r_10"), t("fl_8"), t("ff_2"), t("r_11")}},
        {"layout finds every tab and divider", "LAYOUT", {t("fl_7"), t("fl_8")}},
        {"field label, any case", "tot", {t("ff_2")}},
        {"button action id", "btn_p", {t("a_5"), t("a_4")}},
        {"button label", "print", {t("a_5")}},
        {"collection name or child key", "order_l", {t("r_10")}},
        {"a letter in several kinds", "o", {t("fl_7"), t("ff_1"), t("r_10"), t("fl_8"), t("ff_2"), t("r_11")}},
        {"nothing found", "zzz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys(mergeFormItems(fields, buttons, relations, placements, t(c.search))), c.expected) << c.name;
    const QList<FormItem> all = mergeFormItems(fields, buttons, relations, placements);
    EXPECT_EQ(all[4].relation->name, t("Lines"));
    // The 3 is the placement's number, as the relation row was given none.
    EXPECT_EQ(all[4].sortOrder, 3);
    EXPECT_EQ(all[1].action->label, t("Print"));
}

TEST(FieldTemplates, AreTheTwelvePaletteEntriesInOrder) {
    QStringList types;
    for (const FieldTemplate& ft : fieldTemplates()) types << ft.type;
    EXPECT_EQ(types,
              (QStringList{t("text"), t("text_multiline"), t("real"), t("int"), t("bool"), t("date"), t("datetime"),
                           t("datetime_tz"), t("real"), t("action"), t("layout_divider"), t("layout_tab")}));
    // The type real occurs at index 2 and again here, so only the kind tells the formula entry
    // from the plain number.
    EXPECT_EQ(fieldTemplates()[8].kind, FieldTemplateKind::formula);
    EXPECT_EQ(fieldTemplates()[9].kind, FieldTemplateKind::button);
    EXPECT_EQ(fieldTemplates()[10].kind, FieldTemplateKind::layoutDivider);
    EXPECT_EQ(fieldTemplates()[11].kind, FieldTemplateKind::layoutTab);
}

TEST(NextFormSortOrder, IsOnePastTheLargestItemOrButton) {
    // An empty form starts at 0; otherwise the largest number decides wherever it stands in the
    // lists, and layout items count as well.
    EXPECT_EQ(nextFormSortOrder({}, {}), 0);
    EXPECT_EQ(nextFormSortOrder({dataField(1, "a", 7)}, {}), 8);
    EXPECT_EQ(nextFormSortOrder({dataField(1, "a", 2)}, {button(1, "b", 7, "B")}), 8);
    EXPECT_EQ(nextFormSortOrder({layoutItem(1, "tab", 9, "T"), dataField(2, "a", 2)}, {}), 10);
}

class FormListsTest : public BuilderRepoTest {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(t("orders"), t("orders"), t("Orders"), false);
    }
};

TEST_F(FormListsTest, LoadersPlaceCollectionsWithoutPlacementAfterEveryStoredItem) {
    BuilderRepo r = repo();
    EXPECT_EQ(nextFormSortOrderForEntity(r, t("orders")), 0) << "an empty form";
    r.createField(t("orders"), t("orders"), t("code"), t("Code"), t("text"), 3, false, false);
    r.createFormLayoutItem(t("orders"), t("tab"), t("Main"), 1, false);
    r.upsertFormAction(t("orders"), t("btn"), t("Go"), 4, true, std::nullopt);
    // B is saved before A but has the higher sort order, so A coming first below cannot be due to
    // the ids.
    r.saveRelation(t("orders"), t("B"), t("clients"), t("x"), t("{}"), 1);
    r.saveRelation(t("orders"), t("A"), t("clients"), t("y"), t("{}"), 0);
    r.saveRelation(t("orders"), t("Gone"), t("clients"), t("z"), t("{}"), 2);
    // The fallback -1 keeps a failed query from passing for a real id.
    const qint64 gone = scalar(t("SELECT id FROM meta_relation WHERE name = 'Gone'")).toInteger().value_or(-1);
    const qint64 idA = scalar(t("SELECT id FROM meta_relation WHERE name = 'A'")).toInteger().value_or(-1);
    const qint64 idB = scalar(t("SELECT id FROM meta_relation WHERE name = 'B'")).toInteger().value_or(-1);
    // Only the deleted collection has a placement, the highest of all.
    r.upsertFormRelationItem(t("orders"), std::nullopt, gone, 6, false);
    // Deletes the relation row directly, so its placement at 6 stays in the store and still raises
    // the numbers given below.
    run(t("DELETE FROM meta_relation WHERE id = ?"), {gone});

    const QList<FieldRow> items = BuilderFormLists::loadFormFieldItems(r, t("orders"));
    ASSERT_EQ(items.size(), 2);
    // The tab comes first because its sort number 1 is below the 3 of code, although it was
    // created later.
    EXPECT_TRUE(items[0].kind.has_value());
    EXPECT_EQ(items[1].name, t("code"));
    const QList<RelationPlacementRow> places = BuilderFormLists::loadFormRelationItems(r, t("orders"));
    ASSERT_EQ(places.size(), 2);
    // In the collections' order (sort order, then id), after the stored 6.
    EXPECT_EQ(places[0].relationId, idA);
    // The largest stored number is the 6 of the deleted collection, above the button's 4, so A
    // gets 7 and B gets 8.
    EXPECT_EQ(places[0].sortOrder, 7);
    EXPECT_TRUE(places[0].isImplicit);
    EXPECT_EQ(places[1].relationId, idB);
    EXPECT_EQ(places[1].sortOrder, 8);
    // The computed places count too: B stands at 8, so the next item gets 9.
    EXPECT_EQ(nextFormSortOrderForEntity(r, t("orders")), 9);
    QList<RelationRow> relations;
    for (const SqlRow& row : r.listRelations(t("orders"))) relations << RelationRow::fromRow(row);
    QList<FormActionRow> buttons;
    for (const SqlRow& row : r.listFormActions(t("orders"))) buttons << FormActionRow::fromRow(row);
    EXPECT_EQ(keys(mergeFormItems(items, buttons, relations, places)),
              (QStringList{QStringLiteral("fl_%1").arg(items[0].id), QStringLiteral("ff_%1").arg(items[1].id),
                           QStringLiteral("a_%1").arg(buttons[0].id), QStringLiteral("r_%1").arg(idA),
                           QStringLiteral("r_%1").arg(idB)}));
}

}  // namespace
