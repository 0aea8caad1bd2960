/*
 * Checks how stored values become the texts of cells, group lines and totals. In a cell a display
 * format takes precedence, then the field type, and a column with no field falls back to the plain
 * text. Group lines use the same rules but put a word where a cell would stay blank. The expected
 * texts depend on the fixed locale and language passed to GridCellText, not on the machine's
 * settings.
 */
#include "presentation/widgets/grid/grid_cell_text.h"

#include <gtest/gtest.h>

namespace {

GridCellText english() {
    return GridCellText(DisplayDateContext{QLocale(QLocale::English, QLocale::UnitedStates), std::nullopt},
                        QStringLiteral("en"));
}

// Without a format the optional stays unset, which is a different input from the blank format
// tested further down, though both fall back to the type.
FieldMeta field(FieldType type, std::optional<QString> format = std::nullopt) {
    FieldMeta f;
    f.name = QStringLiteral("f");
    f.label = QStringLiteral("Field");
    f.type = type;
    f.displayFormat = std::move(format);
    return f;
}

TEST(GridCellTextTest, BooleansReadNumbersAndYesNoTextsAndKeepOtherTexts) {
    struct Case {
        SqlValue value;
        QString text;
    };
    // Any number but zero is yes, so 2.5 counts too. Texts are compared without regard to case but
    // as they stand: " yes" with its leading space is not recognised and comes back unchanged, as
    // "maybe" does. Null gives an empty text, not "No".
    const Case cases[] = {
        {SqlValue(), ""},
        {SqlValue(1), "Yes"},
        {SqlValue(0), "No"},
        {SqlValue(2.5), "Yes"},
        {SqlValue(0.0), "No"},
        {SqlValue(QStringLiteral("YES")), "Yes"},
        {SqlValue(QStringLiteral("True")), "Yes"},
        {SqlValue(QStringLiteral("1")), "Yes"},
        {SqlValue(QStringLiteral("no")), "No"},
        {SqlValue(QStringLiteral("FALSE")), "No"},
        {SqlValue(QStringLiteral("0")), "No"},
        {SqlValue(QStringLiteral("maybe")), "maybe"},
        {SqlValue(QStringLiteral(" yes")), " yes"},
    };
    const GridCellText text = english();
    const FieldMeta flag = field(FieldType::Bool);
    for (const Case& c : cases) {
        EXPECT_EQ(text.formatBool(c.value), c.text) << c.value.toText().toStdString();
        // The same cases go through formatCell() to show that a Bool field without a format ends
        // up in the same reading.
        EXPECT_EQ(text.formatCell(&flag, c.value), c.text) << c.value.toText().toStdString();
    }
}

TEST(GridCellTextTest, CellsFollowTheDisplayFormatThenTheFieldType) {
    struct Case {
        const char* name;
        FieldMeta field;
        SqlValue value;
        QString text;
    };
    // Spaces around a format name are ignored, so " money " works and a blank format counts as
    // none. The format wins over the type: the bool field with int_sep shows 1,234,567 and not
    // Yes. A three-letter password gives six stars, so its length does not show. A date that
    // cannot be read gives an empty cell and not the raw text.
    const Case cases[] = {
        {"money", field(FieldType::Real, " money "), SqlValue(1234.5), "1,234.5"},
        {"int_sep over bool", field(FieldType::Bool, "int_sep"), SqlValue(1234567), "1,234,567"},
        {"pass", field(FieldType::Text, "pass"), SqlValue(QStringLiteral("abc")), "******"},
        {"blank format", field(FieldType::Int, "  "), SqlValue(42), "42"},
        {"date", field(FieldType::Date), SqlValue(QStringLiteral("2024-03-05")), "3/5/2024"},
        {"unreadable date", field(FieldType::Date), SqlValue(QStringLiteral("someday")), ""},
        {"datetime", field(FieldType::Datetime), SqlValue(QStringLiteral("2024-03-05T14:07:00")), "3/5/2024 2:07 PM"},
        {"unreadable datetime", field(FieldType::Datetime), SqlValue(QStringLiteral("x")), ""},
        {"null date", field(FieldType::Date), SqlValue(), ""},
        {"text", field(FieldType::Text), SqlValue(QStringLiteral("plain")), "plain"},
        {"null text", field(FieldType::Text), SqlValue(), ""},
    };
    const GridCellText text = english();
    for (const Case& c : cases) EXPECT_EQ(text.formatCell(&c.field, c.value), c.text) << c.name;

    const GridCellText russian(DisplayDateContext{QLocale(QLocale::Russian, QLocale::Russia), std::nullopt},
                               QStringLiteral("ru"));
    const FieldMeta when = field(FieldType::Datetime);
    // The stored text has a space where the earlier case has a T; both are read. The Russian
    // locale puts the day first and uses the 24-hour clock.
    EXPECT_EQ(russian.formatCell(&when, SqlValue(QStringLiteral("2024-03-05 14:07"))),
              QStringLiteral("05.03.2024 14:07"));
    // A column that is no field of the entity shows the plain text.
    EXPECT_EQ(text.formatCell(nullptr, SqlValue(QStringLiteral("1"))), QStringLiteral("1"));
}

TEST(GridCellTextTest, GroupValuesShowEmptyForNoneAndForDatesWithoutText) {
    struct Case {
        const char* name;
        std::optional<FieldMeta> field;
        SqlValue value;
        QString text;
    };
    // A group line needs a heading, so null and unreadable dates, both blank in a cell, read
    // "Empty" here. A false boolean is a value and stays "No".
    const Case cases[] = {
        {"none", field(FieldType::Text), SqlValue(), "Empty"},
        {"bool", field(FieldType::Bool), SqlValue(0), "No"},
        {"unreadable date", field(FieldType::Date), SqlValue(QStringLiteral("later")), "Empty"},
        {"date", field(FieldType::Date), SqlValue(QStringLiteral("2024-03-05")), "3/5/2024"},
        {"money", field(FieldType::Real, "money"), SqlValue(2500), "2,500"},
        {"no field", std::nullopt, SqlValue(QStringLiteral("x")), "x"},
        {"no field, none", std::nullopt, SqlValue(), "Empty"},
    };
    const GridCellText text = english();
    for (const Case& c : cases)
        EXPECT_EQ(text.formatGroupValue(c.field ? &*c.field : nullptr, c.value), c.text) << c.name;
}

TEST(GridCellTextTest, TotalsUseTheDisplayFormatOrThePlainNumber) {
    GridTotal integral;
    integral.add(SqlValue(1500));
    GridTotal real;
    real.add(SqlValue(1.5));
    // The two halves add up to a whole number, yet the total prints as 3.0 below: it remembers
    // that real numbers went in, while the integer total prints without a decimal part.
    real.add(SqlValue(1.5));
    const GridCellText text = english();
    const FieldMeta money = field(FieldType::Real, "money");
    EXPECT_EQ(text.formatTotal(&money, integral), QStringLiteral("1,500"));
    EXPECT_EQ(text.formatTotal(nullptr, integral), QStringLiteral("1500"));
    EXPECT_EQ(text.formatTotal(nullptr, real), QStringLiteral("3.0"));
}

}  // namespace
