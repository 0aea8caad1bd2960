// MetaRow reads each value where it lies in a query's table; every reading
// must equal the value readers of MetaRowReader on the value the query hands
// out, which the registry was loaded through before.
#include "data/repositories/meta_row.h"
#include "data/repositories/meta_row_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using R = MetaRowReader;

SqlValue blob(QByteArray bytes) { return SqlValue(std::move(bytes)); }

}  // namespace

TEST(MetaRow, ReadsAsTheValueReaders) {
    const SqlValue values[] = {
        SqlValue(),
        SqlValue(0),
        SqlValue(-7),
        SqlValue(std::numeric_limits<qint64>::max()),
        SqlValue(0.25),
        SqlValue(-2.9),
        SqlValue(1e300),
        SqlValue(std::numeric_limits<double>::quiet_NaN()),
        SqlValue(std::numeric_limits<double>::infinity()),
        SqlValue(""),
        SqlValue("   "),
        SqlValue(" \v\f"),
        SqlValue(QString(QChar(0x00A0))),
        SqlValue("TRUE"),
        SqlValue("False"),
        SqlValue(" true"),
        SqlValue("1"),
        SqlValue("0"),
        SqlValue("1.0"),
        SqlValue(" 12.5 "),
        SqlValue("wide"),
        SqlValue(QStringLiteral("İ")),
        SqlValue(QStringLiteral("ТRUE")),
        SqlValue("[\"a\", 1, null]"),
        SqlValue("{\"field\":\"a\",\"op\":\"eq\",\"value\":1}"),
        SqlValue("{\"op\":\"or\",\"items\":[{\"field\":\"a\",\"op\":\"eq\"}]}"),
        SqlValue("{\"columns\":[\"a\"],\"totals\":[\"b\"]}"),
        SqlValue("[{\"type\":\"sql\",\"sql\":\"S\"}, 3]"),
        SqlValue(QString(QChar(0xFEFF)) + QStringLiteral("[\"bom\"]")),
        SqlValue(QString(QChar(0x00A0)) + QStringLiteral("[\"x\"]")),
        SqlValue(QStringLiteral("[\"é\", \"ж\"]")),
        SqlValue("[\"a\""),
        SqlValue(QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))),
        blob("[\"b\"]"),
        blob("true"),
        blob("3"),
        // Not UTF-8: read through the text form, which replaces the bytes.
        blob(QByteArray("[\"\xff\xfe\"]")),
        blob(QByteArray("\xc3")),
    };
    SqlRows rows;
    for (const SqlValue& value : values) rows.push_back(SqlRow{{QStringLiteral("c"), value}});
    const SqlTable table = SqlTable::fromRows(rows);
    const MetaRow::Columns columns(table);
    for (qsizetype i = 0; i < table.size(); ++i) {
        // The value as a query hands it out (a leading byte order mark, for
        // one, does not survive decoding), which the value readers were
        // given before.
        const SqlValue value = table.value(i, 0);
        const MetaRow row(table, columns, i);
        const std::string what = "value " + std::to_string(i) + ": " + value.toText().left(30).toStdString();
        EXPECT_EQ(row.type("c"), value.type()) << what;
        EXPECT_EQ(row.text("c"), R::text(value)) << what;
        EXPECT_EQ(row.integer("c"), R::integer(value)) << what;
        EXPECT_EQ(row.real("c"), R::real(value)) << what;
        for (bool defaultValue : {false, true})
            EXPECT_EQ(row.boolean("c", defaultValue), R::asBool(value, defaultValue)) << what;
        const auto json = row.json("c");
        const auto expected = value.isNull() ? std::nullopt : MetaJson::parse(value.toText());
        EXPECT_EQ(json, expected) << what;
        // A column the table does not have reads as NULL.
        EXPECT_EQ(row.type("missing"), SqlValue::Type::Null) << what;
        EXPECT_EQ(row.text("missing"), std::nullopt) << what;
        EXPECT_EQ(row.integer("missing"), std::nullopt) << what;
        EXPECT_TRUE(row.boolean("missing", true)) << what;
        EXPECT_EQ(row.json("missing"), std::nullopt) << what;
    }
}
