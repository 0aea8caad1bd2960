/*
 * Checks how a row of formula chips becomes one SQL expression, and what the result is worth when
 * SQLite runs it. Chips are joined in order, CASE blocks are tidied, and a date next to a plus or
 * minus is rewritten into SQLite date functions, either automatically or with a chosen unit and
 * kind. The catalog tests cover the ready-made chips that feed this. FormulaEvalTest passes built
 * expressions through the check of user SQL and then compares the values read from a small table.
 */
#include "application/builder/builder_sql_check.h"
#include "application/builder/formula_date_math.h"
#include "application/builder/formula_expr.h"
#include "application/builder/formula_token_catalog.h"
#include "builder_repo_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Uses one text as both label and SQL. The default type unknown keeps a chip out of the date
// rewriting, which looks at the value types and not at the text.
FormulaToken tok(const char* text, FormulaValueType type = FormulaValueType::unknown, bool zoned = false) {
    return {t(text), t(text), type, zoned};
}
FormulaToken date(const char* text, bool zoned = false) { return tok(text, FormulaValueType::date, zoned); }
FormulaToken number(const char* text) { return tok(text, FormulaValueType::number); }

}  // namespace

TEST(FormulaExprTest, ChipRowsBuildTheirExpression) {
    // After THEN or ELSE a field followed by = is dropped, so "THEN state = 'empty'" yields the
    // value 'empty' and not a comparison. Keywords are looked for outside quotes only: 'THE END'
    // does not count as an END, and a column named "case" does not ask for one.
    struct Case {
        const char* name;
        // A date plus 3 becomes date(d, '3 day') once SQLite has joined the count and the unit.
        // Minus negates the count instead of putting a sign before the text, so a count that is
        // itself negative still gives a readable modifier. In d + 1 - e the first group turns into
        // a date, and that date minus e then turns into a number of days.
        QList<FormulaToken> chips;
        // Compared to the blank: chips are joined by one blank, and a chip with empty text still
        // takes its place, which gives the two blanks in "1  + 2".
        const char* expr;
    } cases[] = {
        {"no chips", {}, ""},
        {"initial expression as one chip, then blocks after one blank",
         {tok(R"({t}."a" * (2 + 1))"), tok("+"), number("4")},
         R"({t}."a" * (2 + 1) + 4)"},
        {"if then field = value: field and = after THEN dropped, one END appended",
         {tok("CASE WHEN"), tok(R"({t}."qty")"), tok("="), number("0"), tok("THEN"), tok(R"({t}."state")"), tok("="),
          tok("'empty'")},
         R"(CASE WHEN {t}."qty" = 0 THEN 'empty' END)"},
        {"else field = value likewise",
         {tok("CASE WHEN"), tok("1"), tok("THEN"), tok("2"), tok("else"), tok(R"({t}."b")"), tok("="), tok("3"),
          tok("END")},
         "CASE WHEN 1 THEN 2 ELSE 3 END"},
        {"two CASE and no END: one END only",
         {tok("CASE WHEN"), tok("1"), tok("THEN"), tok("CASE WHEN"), tok("2"), tok("THEN"), tok("3")},
         "CASE WHEN 1 THEN CASE WHEN 2 THEN 3 END"},
        {"a collection node adds an empty text", {tok("1"), tok(""), tok("+"), number("2")}, "1  + 2"},
        {"END inside a quoted text does not close the CASE",
         {tok("CASE WHEN"), tok("1"), tok("THEN"), tok("'THE END'")},
         "CASE WHEN 1 THEN 'THE END' END"},
        {"CASE inside a quoted name does not ask for an END",
         {tok(R"({t}."case")"), tok("+"), number("1")},
         R"({t}."case" + 1)"},
        {"THEN field = inside a quoted text stays",
         {tok(R"('THEN {t}."x" = 1')"), tok("||"), tok("'a''b'")},
         R"('THEN {t}."x" = 1' || 'a''b')"},
        {"date plus number wrapped into whole days",
         {date(R"({t}."d")"), tok("+"), number("3")},
         R"(date({t}."d", CAST(3 AS INTEGER) || ' day'))"},
        {"date minus number negates the count",
         {date(R"({t}."d")"), tok("-"), number("3")},
         R"(date({t}."d", (-CAST(3 AS INTEGER)) || ' day'))"},
        {"number plus zoned date in local time",
         {number("2"), tok("+"), date(R"({t}."z")", true)},
         R"(date({t}."z", CAST(2 AS INTEGER) || ' day', 'localtime'))"},
        {"date minus date gives days",
         {date(R"({t}."d")"), tok("-"), date("date('now')")},
         R"(CAST(julianday({t}."d") - julianday(date('now')) AS INTEGER))"},
        {"number minus date stays plain", {number("2"), tok("-"), date(R"({t}."d")")}, R"(2 - {t}."d")"},
        {"wrapping goes on with the group it made",
         {date(R"({t}."d")"), tok("+"), number("1"), tok("-"), date(R"({t}."e")")},
         R"(CAST(julianday(date({t}."d", CAST(1 AS INTEGER) || ' day')) - julianday({t}."e") AS INTEGER))"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as the loop shares one assertion among all of them.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormulaExpr::buildExpr(c.chips), t(c.expr));
    }
}

TEST(FormulaExprTest, WrappingWorksOnACopy) {
    const QList<FormulaToken> chips{date(R"({t}."d")"), tok("+"), number("3")};
    const QList<FormulaToken> before = chips;
    // Called only for its effect on the argument, so the result is ignored; the rewriting must not
    // reach the caller's chips.
    FormulaExpr::buildExprFromTokens(chips);
    EXPECT_EQ(chips, before);
    QList<TypedExprToken> two{{t("a"), FormulaValueType::date, false}, {t("+"), FormulaValueType::unknown, false}};
    // This call edits the list it is given. A date and a sign without a second operand make no
    // group, so both tokens must remain.
    FormulaDateMath::applyDateMathAutoWrap(two);
    EXPECT_EQ(two.size(), 2);
}

TEST(FormulaDateMathTest, FindsTheFirstDateNumberGroup) {
    struct Case {
        const char* name;
        QList<FormulaToken> chips;
        // Position of the sign within the chips, or none where no group is expected. In 1 * d - 2
        // + e the sign is at 3: the product is no group, and d - 2 comes before 2 + e.
        std::optional<int> signIndex;
        // Compared only when a group is found; in the rows without one the value has no effect.
        bool dateFirst;
    } cases[] = {
        {"date + number", {date("d"), tok("+"), number("1")}, 1, true},
        {"date - number", {tok("("), date("d"), tok(" - "), number("1")}, 2, true},
        {"number + date", {number("1"), tok("+"), date("d")}, 1, false},
        {"number - date is no group", {number("1"), tok("-"), date("d")}, std::nullopt, true},
        {"date * number is no group", {date("d"), tok("*"), number("1")}, std::nullopt, true},
        {"the first group wins",
         {number("1"), tok("*"), date("d"), tok("-"), number("2"), tok("+"), date("e")},
         3,
         true},
        {"two chips", {date("d"), tok("+")}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DateNumberGroup> group = FormulaDateMath::firstDateNumberGroup(c.chips);
        // Both sides must agree before either optional is read. A mismatch leaves the whole test,
        // so later cases do not run.
        ASSERT_EQ(group.has_value(), c.signIndex.has_value());
        if (!group) continue;
        EXPECT_EQ(group->signIndex, *c.signIndex);
        EXPECT_EQ(group->dateFirst, c.dateFirst);
    }
}

// The unit goes into the modifier, and the kind picks the function around it. For a zoned date the
// third kind works on the first 19 characters and puts the rest back: 2026-03-10T22:30:00+03:00
// splits into 2026-03-10T22:30:00 and +03:00, so the clock time moves and the offset stays.
// Without a zone the same kind is a plain datetime.
TEST(FormulaDateMathTest, ReplacementFollowsTheChosenUnitAndKind) {
    const FormulaToken d{t("Due"), t(R"({t}."due")"), FormulaValueType::date, false};
    const FormulaToken z{t("Stamp"), t(R"({t}."stamp")"), FormulaValueType::date, true};
    const FormulaToken n{t("3"), t("3"), FormulaValueType::number, false};
    struct Case {
        const char* name;
        QList<FormulaToken> chips;
        DateMathOptions options;
        const char* label;
        const char* text;
        // Whether the new token still carries an offset. That holds for the third kind on a zoned
        // date only; the date kind has already been brought to local time.
        bool zoned;
    } cases[] = {
        {"month as date and time",
         {d, tok("+"), n},
         {t("month"), t("datetime")},
         "Due + 3",
         R"(datetime({t}."due", CAST(3 AS INTEGER) || ' month'))",
         false},
        {"number first",
         {n, tok("+"), d},
         {t("year"), t("date")},
         "3 + Due",
         R"(date({t}."due", CAST(3 AS INTEGER) || ' year'))",
         false},
        {"zoned date as date in local time",
         {z, tok("-"), n},
         {t("hours"), t("date")},
         "Stamp - 3",
         R"(date({t}."stamp", (-CAST(3 AS INTEGER)) || ' hours', 'localtime'))",
         false},
        {"zoned third kind keeps the offset",
         {z, tok("+"), n},
         {t("minutes"), t("datetime_tz")},
         "Stamp + 3",
         R"(datetime(substr({t}."stamp", 1, 19), CAST(3 AS INTEGER) || ' minutes') || substr({t}."stamp", 20))",
         true},
        {"third kind without a zone",
         {d, tok("+"), n},
         {t("day"), t("datetime_tz")},
         "Due + 3",
         R"(datetime({t}."due", CAST(3 AS INTEGER) || ' day'))",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto group = FormulaDateMath::firstDateNumberGroup(c.chips);
        ASSERT_TRUE(group);
        const FormulaTokenReplacement r = FormulaDateMath::dateMathReplacement(c.chips, *group, c.options);
        EXPECT_EQ(r.start, 0);
        // The end is exclusive: chips 0, 1 and 2 give way to one token.
        EXPECT_EQ(r.end, 3);
        EXPECT_EQ(r.token.label, t(c.label));
        EXPECT_EQ(r.token.text, t(c.text));
        // The result is typed as a date again, so it can take part in a further group with the
        // chips around it.
        EXPECT_EQ(r.token.valueType, FormulaValueType::date);
        EXPECT_EQ(r.token.isDateTimeTz, c.zoned);
    }
}

TEST(FormulaDateMathTest, ModifiersKeepNonZeroValuesAndFormatThem) {
    // The rows 0, blank and +0 change nothing and are dropped. {n} is no number, so its value
    // cannot be judged and it is kept. That leaves -2, {n} and 5, in this order.
    const QList<DateModifier> rows{{t("0"), t("day")},     {t("  "), t("day")},   {t("-2"), t("day")},
                                   {t("{n}"), t("month")}, {t(" 5 "), t("year")}, {t("+0"), t("day")}};
    const QList<DateModifier> kept = FormulaDateMath::keptDateModifiers(rows);
    ASSERT_EQ(kept.size(), 3);
    struct Case {
        DateModifier row;
        const char* label;
        // The format %+d writes the sign in both directions, giving '-2 day' and '+5 year'. A text
        // that is not a plain number is put in parentheses before the cast, so the cast covers the
        // whole of it.
        const char* sql;
    } cases[] = {
        {kept[0], "-2 day", "printf('%+d day', CAST(-2 AS INTEGER))"},
        {kept[1], "{n} month", "printf('%+d month', CAST(({n}) AS INTEGER))"},
        {kept[2], "+5 year", "printf('%+d year', CAST(5 AS INTEGER))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FormulaDateMath::formatDateModifier(c.row.value, c.row.unit),
                  (DateModifierFmt{t(c.label), t(c.sql)}));
    }
    FieldRow stamp;
    stamp.name = t("stamp");
    stamp.label = t("Stamp");
    stamp.type = t("datetime_tz");
    // SQLite applies modifiers from left to right, so they keep the order of the rows, and
    // 'localtime' follows them because the field is zoned.
    const FormulaToken token =
        FormulaDateMath::dateModifiersToken(stamp, {kept[0], kept[2]}, FormulaTokenCatalog::dateModifiersLabelPrefix());
    EXPECT_EQ(token.label, t("Date(Stamp) -2 day +5 year"));
    EXPECT_EQ(token.text, t(R"(date({t}."stamp", printf('%+d day', CAST(-2 AS INTEGER)), )"
                            R"(printf('%+d year', CAST(5 AS INTEGER)), 'localtime'))"));
    EXPECT_EQ(token.valueType, FormulaValueType::date);
    EXPECT_TRUE(token.isDateTimeTz);
}

TEST(FormulaTokenCatalogTest, TabsOfferTheirBlocksInOrder) {
    auto labels = [](const QList<FormulaTokenButton>& buttons) {
        QStringList out;
        for (const FormulaTokenButton& b : buttons) out << b.label;
        return out.join(QLatin1Char(' '));
    };
    // The order matters beyond the display, since tests below pick buttons of the text and date
    // tab by index: 8 is Year, 9 Month and 11 Time.
    EXPECT_EQ(labels(FormulaTokenCatalog::calculateTab()), t("+ - * / % ( ) ABS() ROUND() Null Number"));
    EXPECT_EQ(labels(FormulaTokenCatalog::logicTab()),
              t("If Then Else End Is null? Is not null? And Or Not = != < > <= >="));
    EXPECT_EQ(
        labels(FormulaTokenCatalog::textDateTab()),
        t("UPPER() LOWER() TRIM() LENGTH() SUBSTR() Null Text Today Year Month Day Time (HH:MM) Date + modifiers"));
    QStringList logicTexts;
    for (const FormulaToken& token : FormulaTokenCatalog::logic()) logicTexts << token.text;
    EXPECT_EQ(logicTexts.join(QLatin1Char('|')), t("CASE WHEN|THEN|ELSE|END|IS NULL|IS NOT NULL|AND|OR|NOT"));
    // The blanks around the typed text are trimmed and the quote is doubled, so it's stays one SQL
    // literal.
    EXPECT_EQ(FormulaTokenCatalog::textToken(t(" it's ")).text, t("'it''s'"));
    EXPECT_EQ(FormulaTokenCatalog::numberToken(t(" 1.5 ")),
              (FormulaToken{t("1.5"), t("1.5"), FormulaValueType::number}));
    FieldRow due;
    due.name = t("du\"e");
    due.label = t("Due");
    due.type = t("date");
    const QList<FormulaTokenButton> textDate = FormulaTokenCatalog::textDateTab();
    // The quote in the column name is doubled inside the quoted name. strftime returns text, but
    // the token is typed as a number so that it can be used in calculations.
    EXPECT_EQ(FormulaTokenCatalog::datePartToken(textDate[8], due),
              (FormulaToken{t("Year(Due)"), t(R"(strftime('%Y', {t}."du""e"))"), FormulaValueType::number}));
    // Only the type changes, which is what adds 'localtime' to the time of day and marks the field
    // token as zoned.
    due.type = t("datetime_tz");
    EXPECT_EQ(FormulaTokenCatalog::datePartToken(textDate[11], due).text,
              t(R"(strftime('%H:%M', {t}."du""e", 'localtime'))"));
    EXPECT_EQ(FormulaTokenCatalog::fieldToken(due),
              (FormulaToken{t("Due"), t(R"({t}."du""e")"), FormulaValueType::date, true}));
}

// Built expressions evaluated on a row of an encrypted file.
class FormulaEvalTest : public BuilderRepoTest {
protected:
    FormulaEvalTest() : BuilderRepoTest(true) {}

    void SetUp() override {
        BuilderRepoTest::SetUp();
        // Both rows have the same dates. The second has NULL in both number columns, so each
        // expression can be tried with a missing number.
        run(
            t("CREATE TABLE item (id INTEGER PRIMARY KEY, due TEXT, stamp TEXT, qty INTEGER, back INTEGER);"
              "INSERT INTO item VALUES (1, '2026-03-10', '2026-03-10T22:30:00+03:00', 3, -3);"
              "INSERT INTO item VALUES (2, '2026-03-10', '2026-03-10T22:30:00+03:00', NULL, NULL);"));
    }
    // The value of a {t} expression for row `id`, after the check of user
    // SQL accepted it.
    SqlValue eval(const QString& expr, int id = 1) {
        // The check gets the expression while {t} still stands in it; the alias is put in
        // afterwards, on a copy. A refusal is recorded with EXPECT because gtest's ASSERT macros
        // cannot be used in a function that returns a value.
        const std::optional<QString> refusal = BuilderSqlCheck(*dbHandle()->connection()).formula(expr, t("item"));
        EXPECT_EQ(refusal, std::nullopt) << expr.toStdString();
        QString sql = expr;
        sql.replace(t("{t}"), t("t"));
        return scalar(t("SELECT ") + sql + t(" FROM item AS t WHERE id = ?"), {id});
    }
};

// Row 1 has qty 3 and back -3. Adding back to 2026-03-10 gives 03-07 and subtracting it gives
// 03-13, and minus -3 months lands on 2026-06-10. With the zoned stamp, 22:30 less three hours is
// 19:30 with +03:00 kept. The T becomes a blank because datetime() writes its own format.
TEST_F(FormulaEvalTest, DateArithmeticGivesTheExpectedValues) {
    const FormulaToken due{t("Due"), t(R"({t}."due")"), FormulaValueType::date, false};
    const FormulaToken stamp{t("Stamp"), t(R"({t}."stamp")"), FormulaValueType::date, true};
    const FormulaToken qty{t("Qty"), t(R"({t}."qty")"), FormulaValueType::number, false};
    const FormulaToken back{t("Back"), t(R"({t}."back")"), FormulaValueType::number, false};
    struct Case {
        const char* name;
        QList<FormulaToken> chips;
        std::optional<DateMathOptions> options;  // none: the automatic wrapping
        SqlValue row1;
        // NULL spreads through the cast, the joined modifier and the date function, so the result
        // is NULL and not the unchanged date. Cases with a typed number or with two dates do not
        // read the NULL columns and give the same value as row 1.
        SqlValue row2;  // the number is NULL
    } cases[] = {
        {"plus a number", {due, tok("+"), qty}, std::nullopt, t("2026-03-13"), SqlValue()},
        {"plus a negative number", {due, tok("+"), back}, std::nullopt, t("2026-03-07"), SqlValue()},
        {"minus a negative number", {due, tok("-"), back}, std::nullopt, t("2026-03-13"), SqlValue()},
        {"typed negative number", {due, tok("+"), number("-3")}, std::nullopt, t("2026-03-07"), t("2026-03-07")},
        {"number first", {qty, tok("+"), due}, std::nullopt, t("2026-03-13"), SqlValue()},
        {"minus a negative number of months as date and time",
         {due, tok("-"), back},
         DateMathOptions{t("month"), t("datetime")},
         t("2026-06-10 00:00:00"),
         SqlValue()},
        {"zoned third kind keeps the offset",
         {stamp, tok("+"), back},
         DateMathOptions{t("hours"), t("datetime_tz")},
         t("2026-03-10 19:30:00+03:00"),
         SqlValue()},
        {"date minus date in days",
         {due, tok("-"), tok("date('2026-03-01')", FormulaValueType::date)},
         std::nullopt,
         qint64(9),
         qint64(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the case is const and the replacement below edits the list.
        QList<FormulaToken> chips = c.chips;
        if (c.options) {
            const auto group = FormulaDateMath::firstDateNumberGroup(chips);
            ASSERT_TRUE(group);
            const FormulaTokenReplacement r = FormulaDateMath::dateMathReplacement(chips, *group, *c.options);
            // The group is removed first and the one new token then takes its position, so
            // buildExpr finds no pair left to rewrite by itself.
            chips.remove(r.start, r.end - r.start);
            chips.insert(r.start, r.token);
        }
        const QString expr = FormulaExpr::buildExpr(chips);
        EXPECT_EQ(eval(expr, 1), c.row1) << expr.toStdString();
        EXPECT_EQ(eval(expr, 2), c.row2) << expr.toStdString();
    }
}

TEST_F(FormulaEvalTest, ModifiersAndDatePartsGiveTheExpectedValues) {
    FieldRow due;
    due.name = t("due");
    due.label = t("Due");
    due.type = t("date");
    const FormulaToken modifiers = FormulaDateMath::dateModifiersToken(
        due,
        FormulaDateMath::keptDateModifiers(
            {{t("0"), t("day")}, {t(""), t("day")}, {t("-2"), t("day")}, {t(R"({t}."qty")"), t("month")}}),
        FormulaTokenCatalog::dateModifiersLabelPrefix());
    // The rows 0 and empty fall away. From 2026-03-10, -2 day gives 2026-03-08, and the 3 of qty
    // as months gives 2026-06-08.
    EXPECT_EQ(eval(modifiers.text), SqlValue(t("2026-06-08")));
    const QList<FormulaTokenButton> textDate = FormulaTokenCatalog::textDateTab();
    const FormulaToken month = FormulaTokenCatalog::datePartToken(textDate[9], due);
    // The month arrives as the text '03'. SQLite turns it into 3 for the product, so the result is
    // the integer 6.
    EXPECT_EQ(eval(FormulaExpr::buildExpr({month, tok("*"), number("2")})), SqlValue(qint64(6)));
    const QString conditional =
        FormulaExpr::buildExpr({tok("CASE WHEN"), tok(R"({t}."qty")"), tok(">"), number("2"), tok("THEN"),
                                tok(R"({t}."qty")"), tok("="), FormulaTokenCatalog::textToken(t("big's"))});
    EXPECT_EQ(eval(conditional, 1), SqlValue(t("big's")));
    // NULL > 2 is not true and the CASE has no ELSE, so the row without a number gives NULL.
    EXPECT_EQ(eval(conditional, 2), SqlValue());
}
