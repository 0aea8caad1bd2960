/*
 * Checks how loaded rows are grouped into a tree: the order of the groups, the keys that name
 * them, their totals, the numbering of shown rows and the cancelling of a build. Rows pass through
 * a real SQLite table first, so cells carry the storage types a query returns. The tree is then
 * read through its roots, its nodes or its flattened list. Spec, build and reading must use the
 * same rows, because columns and shown items refer to them by index.
 */
#include "presentation/widgets/grid/grid_group_tree.h"

#include "grid_test_fixture.h"

#include <gtest/gtest.h>

namespace {

using GridGroupTreeTest = GridRowsTest;

// Columns are looked up by name in `rows`, so the spec fits only a tree built from rows with the
// same column order. An empty direction asks for groups in order of first appearance.
GridGroupTree::Spec spec(const RecordRows& rows,
                         const QList<std::tuple<QString, std::optional<FieldType>, std::optional<bool>>>& levels,
                         const QStringList& totals = {}) {
    GridGroupTree::Spec s;
    for (const auto& [field, type, ascending] : levels)
        s.levels.append(GridGroupTree::Spec::Level{field, rows.columnIndex(field), type, ascending});
    for (const QString& t : totals) s.totalsColumns.append(rows.columnIndex(t));
    return s;
}

QStringList rootValues(const GridGroupTree& tree) {
    QStringList out;
    for (const qint32 root : tree.roots()) {
        const SqlValue& v = tree.node(root).value;
        out << (v.isNull() ? QStringLiteral("<none>") : GridGroupTree::valueText(v));
    }
    return out;
}

// None first, then values that cannot be read as the field's type, then the
// readable ones in order; descending is the exact reverse.
TEST_F(GridGroupTreeTest, GroupsAreOrderedByTheFieldsTypeWithNoneAndUnreadableFirst) {
    struct Case {
        const char* name;
        // SQL literals, pasted into the INSERT as they stand: 'x' in quotes is stored as text, a
        // bare 2 as a number.
        QStringList values;
        std::optional<FieldType> type;
        std::optional<bool> ascending;
        QStringList order;
    };
    // Where text order and typed order differ, the typed one must win: "2,5" reads as 2.5 and "1
    // 000" as 1000, so 30 falls between them. With zones, 10:00+03:00 is 07:00 UTC and comes
    // before 08:30+00:00 although its clock time is later. Without a field type, "10" precedes "9"
    // because only the characters count.
    const Case cases[] = {
        {"int asc", {"2", "NULL", "'x'", "1"}, FieldType::Int, true, {"<none>", "x", "1", "2"}},
        {"int desc", {"2", "NULL", "'x'", "1"}, FieldType::Int, false, {"2", "1", "x", "<none>"}},
        {"numbers in text with comma and blanks",
         {"'1 000'", "'2,5'", "30"},
         FieldType::Real,
         true,
         {"2,5", "30", "1 000"}},
        {"text ignores case",
         {"'cherry'", "'Banana'", "'apple'"},
         FieldType::Text,
         true,
         {"apple", "Banana", "cherry"}},
        {"no direction keeps first appearance",
         {"'b'", "'a'", "'b'", "'c'"},
         FieldType::Text,
         std::nullopt,
         {"b", "a", "c"}},
        {"dates",
         {"'2024-03-05'", "'soon'", "'2023-01-01 10:00'"},
         FieldType::Date,
         true,
         {"soon", "2023-01-01 10:00", "2024-03-05"}},
        {"zoned by instant",
         {"'2024-01-01T08:30:00+00:00'", "'2024-01-01T10:00:00+03:00'"},
         FieldType::DatetimeTz,
         true,
         {"2024-01-01T10:00:00+03:00", "2024-01-01T08:30:00+00:00"}},
        {"unreadable dates alone compare as text", {"'b'", "'A'"}, FieldType::Datetime, true, {"A", "b"}},
        {"no field: text order", {"10", "9"}, std::nullopt, true, {"10", "9"}},
        {"a number and its digits as text are two groups", {"7", "'7'"}, FieldType::Text, std::nullopt, {"7", "7"}},
    };
    for (const Case& c : cases) {
        QStringList tuples;
        for (int i = 0; i < c.values.size(); ++i) tuples << QStringLiteral("(%1, %2)").arg(i + 1).arg(c.values[i]);
        // Column v has no declared type, so SQLite converts nothing and 7 and '7' stay an integer
        // and a text. A TEXT column would store both alike and leave the last case with one group.
        const RecordRows rows = load(QStringLiteral("t"), QStringLiteral("id INTEGER PRIMARY KEY, v"), tuples);
        const GridGroupTree tree = GridGroupTree::build(rows, spec(rows, {{"v", c.type, c.ascending}}));
        EXPECT_EQ(rootValues(tree), c.order) << c.name;
    }
}

TEST(GridGroupKeyTest, KeysEscapeBackslashesBarsAndSlashesAndChainTheirParents) {
    struct Case {
        int level;
        QString field;
        SqlValue value;
        QStringList parents;
        QString key;
    };
    // A key is level|field|value, put after its parent's key and a slash. Separators inside a
    // field or value get a backslash, and so does the backslash itself, or a value holding one
    // could be taken for an escape: the two characters \| become \\\|. A missing field name is
    // written "-", and a real keeps its point, so 3.0 does not share the key of the integer 3.
    const Case cases[] = {
        {0, "status", SqlValue(QStringLiteral("Open")), {}, "0|status|Open"},
        {1, "owner", SqlValue(7), {"0|status|Open"}, "0|status|Open/1|owner|7"},
        {0, "path", SqlValue(QStringLiteral("a/b")), {}, "0|path|a\\/b"},
        {0, "p", SqlValue(QStringLiteral("a|b")), {}, "0|p|a\\|b"},
        {0, "p", SqlValue(QStringLiteral("a\\b")), {}, "0|p|a\\\\b"},
        {0, "p", SqlValue(QStringLiteral("\\|")), {}, "0|p|\\\\\\|"},
        {0, "a|b", SqlValue(), {}, "0|a\\|b|null"},
        {0, "", SqlValue(1), {}, "0|-|1"},
        {0, "price", SqlValue(3.0), {}, "0|price|3.0"},
        {0, "price", SqlValue(2.25), {}, "0|price|2.25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridGroupTree::groupKey(c.level, c.field, c.value, c.parents), c.key) << c.key.toStdString();
}

// status > owner, with totals of qty; the rows of a shut group are neither
// listed nor numbered, and its totals stay on its line.
TEST_F(GridGroupTreeTest, NestedGroupsNumberTheShownRowsAcrossGroupsAndSumTheirRows) {
    // The text '3' counts as a number and the null adds nothing: 2 + 5 + 1.5 + 3 = 11.5, of which
    // Open holds 6.5 and Won 5.
    const RecordRows rows = load(QStringLiteral("deal"), QStringLiteral("id INTEGER PRIMARY KEY, status, owner, qty"),
                                 {"(1, 'Open', 'ann', 2)", "(2, 'Won', 'bob', 5)", "(3, 'Open', 'bob', 1.5)",
                                  "(4, 'Open', 'ann', '3')", "(5, 'Won', 'bob', NULL)"});
    const GridGroupTree tree = GridGroupTree::build(
        rows, spec(rows, {{"status", FieldType::Text, true}, {"owner", FieldType::Text, std::nullopt}}, {"qty"}));
    EXPECT_EQ(tree.totals().at(0).text(), QStringLiteral("11.5"));

    const auto lines = [&](const QSet<QString>& collapsed) {
        QStringList out;
        for (const GridGroupTree::Item& item : tree.flatten(collapsed)) {
            if (item.isGroup()) {
                const auto& n = tree.node(item.node());
                out << n.key + QStringLiteral(" =") + n.totals.at(0).text();
            } else {
                // The number counts shown rows from zero across all groups, while `ref` leads back
                // to the row in `rows`; the two differ as soon as grouping reorders rows.
                out << QStringLiteral("#%1 id%2").arg(item.number + 1).arg(rows.value(item.ref, 0).toText());
            }
        }
        return out;
    };
    EXPECT_EQ(lines({}), QStringList({"0|status|Open =6.5", "0|status|Open/1|owner|ann =5", "#1 id1", "#2 id4",
                                      "0|status|Open/1|owner|bob =1.5", "#3 id3", "0|status|Won =5",
                                      "0|status|Won/1|owner|bob =5", "#4 id2", "#5 id5"}));
    EXPECT_EQ(lines({"0|status|Open/1|owner|ann"}),
              QStringList({"0|status|Open =6.5", "0|status|Open/1|owner|ann =5", "0|status|Open/1|owner|bob =1.5",
                           "#1 id3", "0|status|Won =5", "0|status|Won/1|owner|bob =5", "#2 id2", "#3 id5"}));
    // Shutting an outer group hides its subgroups too, not just the rows, and numbering starts
    // with the first row of Won.
    EXPECT_EQ(lines({"0|status|Open"}), QStringList({"0|status|Open =6.5", "0|status|Won =5",
                                                     "0|status|Won/1|owner|bob =5", "#1 id2", "#2 id5"}));

    // The same owner under two statuses makes two groups, so owner has three keys: ann and bob
    // under Open, bob under Won.
    EXPECT_EQ(tree.keysByField().value("status"), QSet<QString>({"0|status|Open", "0|status|Won"}));
    EXPECT_EQ(tree.keysByField().value("owner").size(), 3);
    EXPECT_EQ(GridGroupTree::selectedGroupChain(rows, 2, tree.spec()),
              QStringList({"0|status|Open", "0|status|Open/1|owner|bob"}));
}

TEST_F(GridGroupTreeTest, ABuildThatIsCancelledStops) {
    QStringList tuples;
    for (int i = 0; i < 70'000; ++i) tuples << QStringLiteral("(%1, %2)").arg(i + 1).arg(i % 10);
    const RecordRows rows = load(QStringLiteral("big"), QStringLiteral("id INTEGER PRIMARY KEY, v"), tuples);
    int polls = 0;
    // The first poll lets the build go on and the second stops it, so this throws only if the
    // build asks again while working through the rows.
    EXPECT_THROW(GridGroupTree::build(rows, spec(rows, {{"v", FieldType::Int, true}}), [&] { return ++polls > 1; }),
                 GridGroupTree::Cancelled);
    const GridGroupTree tree = GridGroupTree::build(rows, spec(rows, {{"v", FieldType::Int, true}}));
    // i % 10 spreads 70,000 rows evenly over ten values, 7,000 to each.
    EXPECT_EQ(tree.roots().size(), 10u);
    EXPECT_EQ(tree.node(tree.roots().front()).rowCount, 7000);
}

}  // namespace
