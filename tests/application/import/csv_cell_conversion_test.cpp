/*
 * Checks how the text of a CSV cell becomes a database value and when a stored value counts as
 * equal to an imported one. Both tests run tables of cases through the static functions of
 * CsvCellConversion. The comparison has two forms, one taking a value and one taking a cell of a
 * read table, and each case goes through both, so the two must agree.
 */
#include "application/import/csv_cell_conversion.h"

#include "core/utils/scoped_local_zone.h"

#include <gtest/gtest.h>

TEST(CsvCellConversionTest, ReadsCellsByFieldType) {
    // Sets the local time zone until the test ends, so the date and time cases do not depend on
    // the machine's own zone.
    const ScopedLocalZone zone("Europe/Moscow");
    // A default SqlValue() as the expected result is null: the cell is blank or cannot be read as
    // the type.
    struct Case {
        FieldType type;
        const char* cell;
        SqlValue expected;
    };
    // Numbers are read whole or not at all: a comma may be the decimal mark, but a blank inside
    // gives null, and so does 9223372036854775808, one past the largest 64-bit integer. Day 0 of
    // March 2024 rolls back to 29 February, month 13 on to January 2025. Datetime turns an offset
    // into UTC, 14:07+03:00 becoming 11:07Z, while DatetimeTz keeps the offset as written.
    // Day-first dates are accepted for Date but not for Datetime.
    const Case cases[] = {
        {FieldType::Int, " 42 ", qint64(42)},
        {FieldType::Int, "-7", qint64(-7)},
        {FieldType::Int, "+7", qint64(7)},
        {FieldType::Int, "4.5", SqlValue()},
        {FieldType::Int, "abc", SqlValue()},
        {FieldType::Int, "-", SqlValue()},
        {FieldType::Int, "1 000", SqlValue()},
        {FieldType::Int, "007", qint64(7)},
        {FieldType::Int, "-999999999999999999", qint64(-999999999999999999)},
        {FieldType::Int, "9223372036854775807", qint64(9223372036854775807)},
        {FieldType::Int, "9223372036854775808", SqlValue()},
        {FieldType::Real, "1,5", 1.5},
        {FieldType::Real, " 2.5e3 ", 2500.0},
        {FieldType::Real, "1 234,5", SqlValue()},
        {FieldType::Real, "nan", SqlValue()},
        {FieldType::Real, "0x10", SqlValue()},
        {FieldType::Real, ".5", 0.5},
        {FieldType::Real, "5.", 5.0},
        {FieldType::Real, "+,5E-1", 0.05},
        {FieldType::Real, "-0.1", -0.1},
        {FieldType::Real, "1e", SqlValue()},
        {FieldType::Real, "e5", SqlValue()},
        {FieldType::Real, ".", SqlValue()},
        {FieldType::Real, "+", SqlValue()},
        {FieldType::Real, "1.2.3", SqlValue()},
        {FieldType::Real, "1e400", SqlValue()},
        {FieldType::Real, "0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {FieldType::Real, "0.10000000000000000555111512312578270211815834045410156250000000000000", 0.1},
        {FieldType::Text, "  padded  ", QStringLiteral("padded")},
        {FieldType::TextMultiline, " a\nb ", QStringLiteral("a\nb")},
        {FieldType::Text, "   ", SqlValue()},
        {FieldType::Bool, "Yes", qint64(1)},
        {FieldType::Bool, "ДА", qint64(1)},
        {FieldType::Bool, "TRUE", qint64(1)},
        {FieldType::Bool, "Нет", qint64(0)},
        {FieldType::Bool, "0", qint64(0)},
        {FieldType::Bool, "y", SqlValue()},
        {FieldType::Bool, " nO ", qint64(0)},
        {FieldType::Bool, "yess", SqlValue()},
        {FieldType::Date, "2024-03-05", QStringLiteral("2024-03-05")},
        {FieldType::Date, " 2024-02-29 ", QStringLiteral("2024-02-29")},
        // Days and months beyond their range roll over.
        {FieldType::Date, "2023-02-29", QStringLiteral("2023-03-01")},
        {FieldType::Date, "1900-02-29", QStringLiteral("1900-03-01")},
        {FieldType::Date, "2000-02-29", QStringLiteral("2000-02-29")},
        {FieldType::Date, "2024-04-31", QStringLiteral("2024-05-01")},
        {FieldType::Date, "2024-13-01", QStringLiteral("2025-01-01")},
        {FieldType::Date, "2024-03-00", QStringLiteral("2024-02-29")},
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
        // The cells are UTF-8 literals, some of them Cyrillic, so they must be decoded as UTF-8
        // before the conversion.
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
    // Text made only of blanks, a no-break space included, equals null and other blank text, but
    // null is not 0. Once there is visible text each character counts, so "Bolt " differs from
    // "Bolt". Numbers match across types, 5.0 with 5 and "5" with 5. Moments are not parsed: the
    // same time with and without ".000" is different.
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
        {QStringLiteral("Bolt"), QStringLiteral("Bolx"), false},
        {QStringLiteral("Bolt"), QStringLiteral("Bolt "), false},
        {QStringLiteral("Bolt"), QStringLiteral("Bol"), false},
        {QStringLiteral(" \t\r\n"), SqlValue(), true},
        {QStringLiteral(" \t"), QStringLiteral(" "), true},
        {QStringLiteral(" "), QStringLiteral("x"), false},
        {QString::fromUtf8("\u00A0"), SqlValue(), true},
        {QString::fromUtf8("\u0401\u0436"), QString::fromUtf8("\u0401\u0436"), true},
        {QString::fromUtf8("\u0401\u0436"), QString::fromUtf8("\u0401\u0437"), false},
        {QStringLiteral("5"), qint64(5), true},
        {QStringLiteral("5"), qint64(6), false},
        {QByteArray("Bolt"), QStringLiteral("Bolt"), true},
        {qint64(7), QStringLiteral("7"), true},
    };
    // Each case is checked twice against the same expected answer, first as a plain value and then
    // as a table cell.
    for (const Case& c : cases) {
        EXPECT_EQ(CsvCellConversion::sameValue(c.stored, c.value), c.same)
            << c.stored.toText().toStdString() << " vs " << c.value.toText().toStdString();
        // The stored value as a cell of a read table, between two others.
        SqlTable::Builder builder(std::make_shared<const SqlColumns>(
            QStringList{QStringLiteral("a"), QStringLiteral("stored"), QStringLiteral("b")}));
        // Cells are appended in column order and the row is closed before finish(). The neighbours
        // "pad" and 1 differ from the stored values, so reading the wrong column or running past
        // the cell's end tends to change the answer.
        builder.appendText("pad", 3);
        builder.append(c.stored);
        builder.appendInteger(1);
        builder.endRow();
        const SqlTable table = builder.finish();
        // Row 0, column 1 is the cell named "stored".
        EXPECT_EQ(CsvCellConversion::sameValue(table, 0, 1, c.value), c.same)
            << "in a table: " << c.stored.toText().toStdString() << " vs " << c.value.toText().toStdString();
    }
}
