/*
 * Checks the table model of the grid and the row snapshots beneath it. Tables are built in memory
 * with a lookup column whose labels are kept apart from the cells, then shown through the model,
 * patched, searched by key or shortened by a row. Changing rows yields a new snapshot, and earlier
 * copies must keep their content, so several tests hold on to one and compare. Where a view is
 * attached, it shows that signals and selection follow the change.
 */
#include "presentation/widgets/grid/record_table_model.h"

#include "support/item_model_check.h"

#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// id, name, city_id (a lookup), price: `count` rows; every row points to city
// (id % 3), and city 0 has no label.
RecordRows makeRows(qsizetype count) {
    // Cells are appended in the order of the columns, and endRow() closes each row after exactly
    // four of them.
    SqlTable::Builder builder(std::make_shared<const SqlColumns>(QStringList{"id", "name", "city_id", "price"}));
    for (qsizetype i = 0; i < count; ++i) {
        builder.appendInteger(i + 1);
        builder.append(SqlValue(QStringLiteral("item %1").arg(i + 1)));
        builder.appendInteger((i + 1) % 3);
        // Rows at odd positions have no price. Row 998 gets 1.5 * 998 = 1497.
        if (i % 2)
            builder.appendNull();
        else
            builder.appendReal(1.5 * double(i));
        builder.endRow();
    }
    // Key 0 is left out on purpose, so that every third row shows what a lookup without a label
    // looks like.
    auto labels = std::make_shared<SqlValueMap>();
    labels->emplace(SqlValue(1), SqlValue(QStringLiteral("Москва")));
    labels->emplace(SqlValue(2), SqlValue(QStringLiteral("Oslo")));
    return RecordRows(builder.finish(), {{QStringLiteral("city_id"), labels}});
}

TEST(RecordTableModelTest, CellsShowValuesAndLabelsAtAnyRow) {
    RecordTableModel model;
    checkItemModel(&model);
    model.setRows(makeRows(1000));
    ASSERT_EQ(model.rowCount(), 1000);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("city_id"));
    struct Case {
        int row;
        int column;
        QVariant display;
    };
    // Row 2 has id 3 and so city 3 % 3 = 0; having no label, it shows the key itself. A null cell
    // gives an invalid QVariant rather than an empty text, and a whole real is shown without
    // decimals.
    const Case cases[] = {
        {0, 0, QStringLiteral("1")},
        {0, 2, QStringLiteral("Москва")},
        {1, 2, QStringLiteral("Oslo")},
        {2, 2, QStringLiteral("0")},
        {1, 3, QVariant()},
        {998, 3, QStringLiteral("1497")},
        {999, 1, QStringLiteral("item 1000")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.data(model.index(c.row, c.column)), c.display) << c.row << "," << c.column;
    }
    // The edit role hands out the stored value with its type, where the display role gives text.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole), QVariant::fromValue(qint64(1)));
    EXPECT_FALSE(model.data(model.index(1000, 0)).isValid());
}

TEST(RecordTableModelTest, APatchedRowShowsItsNewValuesAndOnlyItChanges) {
    RecordTableModel model;
    checkItemModel(&model);
    model.setRows(makeRows(50));
    const RecordRows before = model.rows();
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    // Created after the rows are set, so that it counts only the signals of the patches.
    QSignalSpy changed(&model, &RecordTableModel::dataChanged);

    auto newLabels = std::make_shared<SqlValueMap>();
    newLabels->emplace(SqlValue(7), SqlValue(QStringLiteral("Берген")));
    const SqlRow values{{QStringLiteral("name"), QStringLiteral("renamed")}, {QStringLiteral("city_id"), 7}};
    // City 7 is not among the labels the rows came with, so the patch has to bring its own label
    // along.
    EXPECT_TRUE(model.patchRow(QStringLiteral("id"), SqlValue(20), values, {{QStringLiteral("city_id"), newLabels}}));
    EXPECT_FALSE(model.patchRow(QStringLiteral("id"), SqlValue(999), values));
    EXPECT_FALSE(model.patchRow(QStringLiteral("id"), SqlValue(QStringLiteral("20")), values));

    // One signal for three calls: the two patches that found no row, one for an absent id and one
    // for a text key, announce nothing.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 19);
    EXPECT_EQ(model.data(model.index(19, 1)), QStringLiteral("renamed"));
    EXPECT_EQ(model.data(model.index(19, 2)), QStringLiteral("Берген"));
    EXPECT_EQ(model.data(model.index(19, 0)), QStringLiteral("20"));
    EXPECT_EQ(model.data(model.index(18, 1)), QStringLiteral("item 19"));
    // A snapshot taken before keeps showing what it showed.
    EXPECT_EQ(before.value(19, 1), SqlValue(QStringLiteral("item 20")));

    // A second patch keeps the first; a column not given keeps its label.
    const SqlRow price{{QStringLiteral("price"), 9.5}};
    EXPECT_TRUE(model.patchRow(QStringLiteral("id"), SqlValue(20), price));
    EXPECT_EQ(model.data(model.index(19, 2)), QStringLiteral("Берген"));
    EXPECT_EQ(model.data(model.index(19, 3)), QStringLiteral("9.5"));
    // No labels are passed here, so key 1 must be resolved from those the rows were loaded with,
    // even though an earlier patch brought a different set for the same column.
    EXPECT_TRUE(model.patchRow(QStringLiteral("id"), SqlValue(2), SqlRow{{QStringLiteral("city_id"), 1}}));
    EXPECT_EQ(model.data(model.index(1, 2)), QStringLiteral("Москва"));
}

// A row is found by its key whatever the order of the rows: in key order
// either way (halving), or in none (the scan), with cells of other types
// or none among the keys. A key of another type is not the same key.
TEST(RecordRowsTest, FindRowFindsEveryKeyInAnyRowOrder) {
    constexpr qint64 kCount = 1000;
    const auto keys = [](const std::function<SqlValue(qint64)>& at) {
        QList<SqlValue> out;
        for (qint64 i = 0; i < kCount; ++i) out << at(i);
        return out;
    };
    struct Case {
        const char* name;
        QList<SqlValue> keys;
    };
    // Only rows 10 and 900 change places, so the first and last keys still look ascending; a
    // search that judged the order by the ends alone would miss some keys.
    QList<SqlValue> swapped = keys([](qint64 i) { return SqlValue(i + 1); });
    std::swap(swapped[10], swapped[900]);
    QList<SqlValue> nullFirst = keys([](qint64 i) { return SqlValue(i + 1); });
    nullFirst[0] = SqlValue();
    // Integer keys are all even here, and the text "7" and the real 7.0 replace two of them. Each
    // must be found at its own row, so neither may match the other.
    QList<SqlValue> textAmong = keys([](qint64 i) { return SqlValue(2 * i); });
    textAmong[500] = SqlValue(QStringLiteral("7"));
    textAmong[501] = SqlValue(7.0);
    // Keys are unique within each case, because a lookup is expected to return the very row it was
    // taken from. The shuffled case ensures this by stepping with 7, which shares no factor with
    // 1000: i * 7 % 1000 meets every remainder once.
    const Case cases[] = {
        {"ascending", keys([](qint64 i) { return SqlValue(i + 1); })},
        {"descending", keys([](qint64 i) { return SqlValue(kCount - i); })},
        {"ascending with gaps", keys([](qint64 i) { return SqlValue(3 * i - 500); })},
        {"shuffled", keys([](qint64 i) { return SqlValue(1 + (i * 7) % kCount); })},
        {"two out of place", swapped},
        {"a null first", nullFirst},
        {"a text and a real among them", textAmong},
        {"one row", {SqlValue(42)}},
    };
    for (const Case& c : cases) {
        // The key is the second column, so a lookup that took the first column instead of the
        // named one would fail.
        SqlTable::Builder builder(std::make_shared<const SqlColumns>(QStringList{"name", "id"}));
        for (const SqlValue& key : c.keys) {
            builder.append(SqlValue(QStringLiteral("row")));
            builder.append(key);
            builder.endRow();
        }
        const RecordRows rows(builder.finish(), {});
        for (qsizetype r = 0; r < c.keys.size(); ++r) {
            // A null is no key to look up; its row only has to leave the others findable.
            if (!c.keys[r].isNull()) {
                EXPECT_EQ(rows.findRow(QStringLiteral("id"), c.keys[r]), r) << c.name << " row " << r;
            }
        }
        // None of these occurs in any case. The text "1" and 1.5 lie close to integer keys and
        // would show up a comparison that converts types.
        for (const SqlValue& absent :
             {SqlValue(-100000), SqlValue(100000), SqlValue(QStringLiteral("1")), SqlValue(1.5)})
            EXPECT_EQ(rows.findRow(QStringLiteral("id"), absent), std::nullopt)
                << c.name << " " << absent.toText().toStdString();
        EXPECT_EQ(rows.findRow(QStringLiteral("missing"), SqlValue(1)), std::nullopt) << c.name;
    }
    // Rows without any column or cell give no match rather than an error.
    EXPECT_EQ(RecordRows().findRow(QStringLiteral("id"), SqlValue(1)), std::nullopt);
}

}  // namespace

// Rows taken out stay in the table and are skipped: positions, lookups by
// key (in key order and by scan), patches and copies all see the rows left.
TEST(RecordTableModelTest, RowsTakenOutAreSkippedEverywhere) {
    const RecordRows all = makeRows(10);
    const int id = all.columnIndex(QStringLiteral("id"));
    const int city = all.columnIndex(QStringLiteral("city_id"));
    struct Case {
        const char* name;
        // Each position refers to the rows left by the removals before it: {4, 4} takes out id 5
        // and then id 6, which has moved up, while {7, 2} takes out ids 8 and 3.
        QList<qsizetype> removeAt;  // shown positions, in order of removal
        QList<qint64> shownIds;
    };
    const Case cases[] = {
        {"first", {0}, {2, 3, 4, 5, 6, 7, 8, 9, 10}},          {"last", {9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"two neighbours", {4, 4}, {1, 2, 3, 4, 7, 8, 9, 10}}, {"later one first", {7, 2}, {1, 2, 4, 5, 6, 7, 9, 10}},
        {"every row", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordRows rows = all;
        // without() returns new rows and leaves the ones it is called on as they were, so every
        // case can start again from `all`.
        for (const qsizetype at : c.removeAt) rows = rows.without(at);
        ASSERT_EQ(rows.size(), c.shownIds.size());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const qint64 expected = c.shownIds.at(r);
            EXPECT_EQ(rows.value(r, id), SqlValue(expected));
            // Row n of the full table holds id n + 1, so expected - 1 is where this record stood
            // before the removals.
            EXPECT_EQ(rows.value(r, city), all.value(expected - 1, city)) << "labels follow the row";
            EXPECT_EQ(rows.findRow(QStringLiteral("id"), SqlValue(expected)), std::optional<qsizetype>(r));
            // Names are not in text order, since "item 10" sorts before "item 2", so this lookup
            // cannot rely on halving as the one by id can.
            EXPECT_EQ(rows.findRow(QStringLiteral("name"), SqlValue(QStringLiteral("item %1").arg(expected))),
                      std::optional<qsizetype>(r));
        }
        for (qint64 gone = 1; gone <= 10; ++gone) {
            if (c.shownIds.contains(gone)) continue;
            EXPECT_FALSE(rows.findRow(QStringLiteral("id"), SqlValue(gone))) << gone;
            EXPECT_FALSE(rows.findRow(QStringLiteral("name"), SqlValue(QStringLiteral("item %1").arg(gone)))) << gone;
        }
        EXPECT_EQ(all.size(), 10) << "the rows taken from are unchanged";
        // With every row removed there is no last row to patch.
        if (rows.empty()) continue;
        // A patch after a removal lands on the row shown at that position.
        const qsizetype last = rows.size() - 1;
        const RecordRows patched =
            rows.patched(last, SqlRow({{QStringLiteral("name"), SqlValue(QStringLiteral("x"))}}), {});
        EXPECT_EQ(patched.value(last, all.columnIndex(QStringLiteral("name"))), SqlValue(QStringLiteral("x")));
        EXPECT_EQ(patched.value(last, id), SqlValue(c.shownIds.last()));
        // With one row left, the first row is the patched one and has nothing to be compared with.
        if (last > 0) {
            const int name = all.columnIndex(QStringLiteral("name"));
            EXPECT_EQ(patched.value(0, name), rows.value(0, name));
        }
    }
}

// A refresh with a row taken out keeps the selection on its record.
TEST(RecordTableModelTest, ARefreshWithoutARowKeepsTheSelectedRecord) {
    RecordTableModel model;
    checkItemModel(&model);
    model.setRows(makeRows(20));
    QTableView view;
    view.setModel(&model);
    view.selectRow(12);
    // Position 12 holds id 13. Taking out position 3 above it moves that record up to 11, and the
    // selection must move along instead of staying at 12, where id 14 now stands. The key column
    // named here tells the model which rows are the same record.
    model.refreshRows(model.rows().without(3), QStringLiteral("id"));
    ASSERT_EQ(model.rowCount(), 19);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 11);
    EXPECT_EQ(model.data(model.index(11, 0)), QVariant(QStringLiteral("13")));
}
