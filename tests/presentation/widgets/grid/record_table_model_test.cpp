#include "presentation/widgets/grid/record_table_model.h"

#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// id, name, city_id (a lookup), price: `count` rows; every row points to city
// (id % 3), and city 0 has no label.
RecordRows makeRows(qsizetype count) {
    SqlTable::Builder builder(std::make_shared<const SqlColumns>(QStringList{"id", "name", "city_id", "price"}));
    for (qsizetype i = 0; i < count; ++i) {
        builder.appendInteger(i + 1);
        builder.append(SqlValue(QStringLiteral("item %1").arg(i + 1)));
        builder.appendInteger((i + 1) % 3);
        if (i % 2) builder.appendNull(); else builder.appendReal(1.5 * double(i));
        builder.endRow();
    }
    auto labels = std::make_shared<SqlValueMap>();
    labels->emplace(SqlValue(1), SqlValue(QStringLiteral("Москва")));
    labels->emplace(SqlValue(2), SqlValue(QStringLiteral("Oslo")));
    return RecordRows(builder.finish(), {{QStringLiteral("city_id"), labels}});
}

TEST(RecordTableModelTest, CellsShowValuesAndLabelsAtAnyRow) {
    RecordTableModel model;
    model.setRows(makeRows(1000));
    ASSERT_EQ(model.rowCount(), 1000);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("city_id"));
    struct Case {
        int row;
        int column;
        QVariant display;
    };
    const Case cases[] = {
        {0, 0, QStringLiteral("1")},        {0, 2, QStringLiteral("Москва")}, {1, 2, QStringLiteral("Oslo")},
        {2, 2, QStringLiteral("0")},        {1, 3, QVariant()},              {998, 3, QStringLiteral("1497")},
        {999, 1, QStringLiteral("item 1000")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.data(model.index(c.row, c.column)), c.display) << c.row << "," << c.column;
    }
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole), QVariant::fromValue(qint64(1)));
    EXPECT_FALSE(model.data(model.index(1000, 0)).isValid());
}

TEST(RecordTableModelTest, APatchedRowShowsItsNewValuesAndOnlyItChanges) {
    RecordTableModel model;
    model.setRows(makeRows(50));
    const RecordRows before = model.rows();
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QSignalSpy changed(&model, &RecordTableModel::dataChanged);

    auto newLabels = std::make_shared<SqlValueMap>();
    newLabels->emplace(SqlValue(7), SqlValue(QStringLiteral("Берген")));
    const SqlRow values{{QStringLiteral("name"), QStringLiteral("renamed")}, {QStringLiteral("city_id"), 7}};
    EXPECT_TRUE(model.patchRow(QStringLiteral("id"), SqlValue(20), values, {{QStringLiteral("city_id"), newLabels}}));
    EXPECT_FALSE(model.patchRow(QStringLiteral("id"), SqlValue(999), values));
    EXPECT_FALSE(model.patchRow(QStringLiteral("id"), SqlValue(QStringLiteral("20")), values));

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
    EXPECT_TRUE(model.patchRow(QStringLiteral("id"), SqlValue(2), SqlRow{{QStringLiteral("city_id"), 1}}));
    EXPECT_EQ(model.data(model.index(1, 2)), QStringLiteral("Москва"));
}

}  // namespace
