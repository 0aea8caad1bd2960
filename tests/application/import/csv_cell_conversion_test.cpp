#include "application/import/csv_cell_conversion.h"

#include "core/utils/scoped_local_zone.h"

#include <gtest/gtest.h>

TEST(CsvCellConversionTest, ReadsCellsByFieldType) {
    const ScopedLocalZone zone("Europe/Moscow");
    struct Case {
        FieldType type;
        const char* cell;
        SqlValue expected;
    };
    const Case cases[] = {
        {FieldType::Int, " 42 ", qint64(42)},
        {FieldType::Int, "-7", qint64(-7)},
        {FieldType::Int, "+7", qint64(7)},
        {FieldType::Int, "4.5", SqlValue()},
        {FieldType::Int, "abc", SqlValue()},
        {FieldType::Real, "1,5", 1.5},
        {FieldType::Real, " 2.5e3 ", 2500.0},
        {FieldType::Real, "1 234,5", SqlValue()},
        {FieldType::Real, "nan", SqlValue()},
        {FieldType::Real, "0x10", SqlValue()},
        {FieldType::Text, "  padded  ", QStringLiteral("padded")},
        {FieldType::TextMultiline, " a\nb ", QStringLiteral("a\nb")},
        {FieldType::Text, "   ", SqlValue()},
        {FieldType::Bool, "Yes", qint64(1)},
        {FieldType::Bool, "ДА", qint64(1)},
        {FieldType::Bool, "TRUE", qint64(1)},
        {FieldType::Bool, "Нет", qint64(0)},
        {FieldType::Bool, "0", qint64(0)},
        {FieldType::Bool, "y", SqlValue()},
        {FieldType::Date, "2024-03-05", QStringLiteral("2024-03-05")},
        {FieldType::Date, "5.3.2024", QStringLiteral("2024-03-05")},
        {FieldType::Date, "05/03/2024", QStringLiteral("2024-03-05")},
        {FieldType::Date, "soon", SqlValue()},
        {FieldType::Datetime, "2024-03-05 14:07", QStringLiteral("2024-03-05T14:07:00.000")},
        {FieldType::Datetime, "2024-03-05T14:07:09.123456", QStringLiteral("2024-03-05T14:07:09.123456")},
        {FieldType::Datetime, "2024-03-05T14:07:00+03:00", QStringLiteral("2024-03-05T11:07:00.000Z")},
        {FieldType::Datetime, "2024-03-05", QStringLiteral("2024-03-05T00:00:00.000")},
        {FieldType::Datetime, "05.03.2024", SqlValue()},
        {FieldType::DatetimeTz, "2024-03-05T14:07:00+03:00", QStringLiteral("2024-03-05T14:07:00+03:00")},
        {FieldType::DatetimeTz, "never", SqlValue()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvCellConversion::convert(c.type, QString::fromUtf8(c.cell)), c.expected)
            << storedName(c.type).toStdString() << " '" << c.cell << "'";
    }
}

TEST(CsvCellConversionTest, SameValueComparesNumbersByValueAndOthersByText) {
    struct Case {
        SqlValue stored;
        SqlValue value;
        bool same;
    };
    const Case cases[] = {
        {5.0, qint64(5), true},
        {qint64(5), QStringLiteral("5"), true},
        {1.5, 1.25, false},
        {SqlValue(), SqlValue(), true},
        {QStringLiteral(""), SqlValue(), true},
        {QStringLiteral("x"), SqlValue(), false},
        {SqlValue(), qint64(0), false},
        {QStringLiteral("2024-03-05T14:07:00"), QStringLiteral("2024-03-05T14:07:00.000"), false},
        {QStringLiteral("Bolt"), QStringLiteral("Bolt"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvCellConversion::sameValue(c.stored, c.value), c.same)
            << c.stored.toText().toStdString() << " vs " << c.value.toText().toStdString();
    }
}
