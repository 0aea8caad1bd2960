// Lenient reading of single metadata rows: NULLs, missing columns, values of
// the wrong kind, malformed JSON and unknown names never throw.
#include "data/repositories/meta_row_reader.h"

#include <gtest/gtest.h>

namespace {

using R = MetaRowReader;

// Passing a QByteArray gives a value of the blob kind, so the same characters can be tried both as
// text and as a blob.
SqlValue blob(const char* utf8) { return SqlValue(QByteArray(utf8)); }

}  // namespace

TEST(MetaRowReader, LenientBooleans) {
    // NULL gives the default and a number is true unless it is zero. Text counts only as "true",
    // "false", "1" or "0" in any letter case, with no trimming, so " true" and "1.0" fall back to
    // the default.
    const struct {
        SqlValue value;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {SqlValue(), true, true},          {SqlValue(), false, false},      {SqlValue(0), true, false},
        {SqlValue(2), false, true},        {SqlValue(-1), false, true},     {SqlValue(0.0), true, false},
        {SqlValue(0.25), false, true},     {SqlValue("TRUE"), false, true}, {SqlValue("True"), false, true},
        {SqlValue(" true"), false, false}, {SqlValue("1"), false, true},    {SqlValue("0"), true, false},
        {SqlValue("FALSE"), true, false},  {SqlValue("yes"), false, false}, {SqlValue("yes"), true, true},
        {SqlValue(""), true, true},        {SqlValue("1.0"), false, false}, {blob("true"), false, true},
        {blob("0"), true, false},
    };
    // Where a value is readable, its case passes the opposite default, so simply returning the
    // default would fail. "yes" is tried with both defaults to show that it decides nothing.
    for (const auto& c : cases)
        EXPECT_EQ(R::asBool(c.value, c.defaultValue), c.expected)
            << c.value.toText().toStdString() << " default " << c.defaultValue;
}

TEST(MetaRowReader, NumbersAndTexts) {
    // Integers are cut towards zero, so -2.9 gives -2. Text may have spaces around it and may hold
    // a fraction: " 12.5 " gives 12. 1e300 is beyond qint64 and has only a real value. Blobs are
    // not read as numbers, though they are as booleans. The largest qint64 has to be taken
    // directly: as a double it rounds up to 2^63, which no longer fits.
    const struct {
        SqlValue value;
        std::optional<qint64> integer;
        std::optional<double> real;
    } cases[] = {
        {SqlValue(), std::nullopt, std::nullopt},
        {SqlValue(7), 7, 7.0},
        {SqlValue(2.9), 2, 2.9},
        {SqlValue(-2.9), -2, -2.9},
        {SqlValue(" 12.5 "), 12, 12.5},
        {SqlValue("40"), 40, 40.0},
        {SqlValue("wide"), std::nullopt, std::nullopt},
        {SqlValue(""), std::nullopt, std::nullopt},
        {SqlValue(1e300), std::nullopt, 1e300},
        {SqlValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
        {blob("3"), std::nullopt, std::nullopt},
        {SqlValue(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max(), 9.223372036854775807e18},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::integer(c.value), c.integer) << c.value.toText().toStdString();
        EXPECT_EQ(R::real(c.value), c.real) << c.value.toText().toStdString();
    }
    // NULL and empty text stay apart here: the first is nullopt, the second a present but empty
    // string.
    EXPECT_EQ(R::text(SqlValue()), std::nullopt);
    EXPECT_EQ(R::text(SqlValue(12)), QStringLiteral("12"));
    EXPECT_EQ(R::text(SqlValue("")), QString());
    EXPECT_EQ(R::text(blob("é")), QStringLiteral("é"));
}

TEST(MetaRowReader, JsonColumnsReadBadTextAsNone) {
    // Each value goes through all five decoders, so a row also shows which shapes a decoder
    // refuses. A single filter object is accepted as a filter group too. List elements that are
    // not texts become their JSON text, so null gives "null". Of the four action items only the
    // one with both a type and SQL counts. The last value is well-formed JSON, but nested 200
    // deep, and reads as none.
    const struct {
        SqlValue value;
        QStringList list;
        bool filter;
        bool group;
        bool preset;
        int steps;
    } cases[] = {
        {SqlValue(), {}, false, false, false, 0},
        {SqlValue("   "), {}, false, false, false, 0},
        {SqlValue("[1, null, \"x\", true, 1.5, {\"a\":1}]"),
         {"1", "null", "x", "true", "1.5", "{\"a\":1}"},
         false,
         false,
         false,
         0},
        {SqlValue("[\"a\""), {}, false, false, false, 0},
        {SqlValue("{\"field\":\"a\",\"op\":\"eq\"}"), {}, true, true, false, 0},
        {SqlValue("{\"columns\":[\"a\"]}"), {}, false, false, true, 0},
        {SqlValue("[{\"type\":\"sql\",\"sql\":\"S\"}, \"x\", 3, {\"type\":\"sql\"}]"),
         {"{\"type\":\"sql\",\"sql\":\"S\"}", "x", "3", "{\"type\":\"sql\"}"},
         false,
         false,
         false,
         1},
        {SqlValue(42), {}, false, false, false, 0},
        {SqlValue("null"), {}, false, false, false, 0},
        {blob("[\"b\"]"), {"b"}, false, false, false, 0},
        {SqlValue(QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))), {}, false, false, false, 0},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because the nested value is 400 long and would swamp a failure
        // message.
        const std::string label = c.value.toText().left(40).toStdString();
        EXPECT_EQ(R::decodeList(c.value), c.list) << label;
        EXPECT_EQ(R::decodeFilter(c.value).has_value(), c.filter) << label;
        EXPECT_EQ(R::decodeFilterGroup(c.value).has_value(), c.group) << label;
        EXPECT_EQ(R::decodePreset(c.value).has_value(), c.preset) << label;
        EXPECT_EQ(R::decodeActions(c.value).size(), c.steps) << label;
    }
}

TEST(MetaRowReader, FieldRows) {
    // The type is left at its default, yet the row with type "text" has to equal this field; text
    // is therefore also what an unknown type turns into.
    FieldMeta plain;
    plain.name = QStringLiteral("n");
    plain.label = QStringLiteral("N");
    // The action width stays unset because the row gives "auto", which is not a number. The row's
    // 3.7 becomes 3 rows, and its read-only value of 3 counts as true.
    FieldMeta typed = plain;
    typed.type = FieldType::DatetimeTz;
    typed.isNullable = false;
    typed.isReadonly = true;
    typed.isHidden = true;
    typed.width = 0.5;
    typed.uiRows = 3;
    typed.sortOrder = 9;
    // Name, label and type have to be present and not NULL, or there is no field. The type's
    // content is not held to that: "Text", "integer", an empty text or the number 5 each give a
    // text field. Other columns that are missing or unreadable keep their defaults.
    const struct {
        const char* what;
        SqlRow row;
        std::optional<FieldMeta> expected;
    } cases[] = {
        {"missing optional columns", {{"name", "n"}, {"label", "N"}, {"type", "text"}}, plain},
        {"unknown type", {{"name", "n"}, {"label", "N"}, {"type", "Text"}}, plain},
        {"integer type name", {{"name", "n"}, {"label", "N"}, {"type", "integer"}}, plain},
        {"empty type", {{"name", "n"}, {"label", "N"}, {"type", ""}}, plain},
        {"numeric type", {{"name", "n"}, {"label", "N"}, {"type", 5}}, plain},
        {"all set leniently",
         {{"name", "n"},
          {"label", "N"},
          {"type", "datetime_tz"},
          {"is_nullable", "false"},
          {"is_readonly", 3},
          {"is_hidden", "TRUE"},
          {"width", " 0.5"},
          {"action_width", "auto"},
          {"ui_rows", 3.7},
          {"sort_order", "9"}},
         typed},
        {"bad booleans keep defaults",
         {{"name", "n"},
          {"label", "N"},
          {"type", "text"},
          {"is_nullable", "no"},
          {"is_readonly", "yes"},
          {"is_hidden", nullptr},
          {"ui_rows", "many"}},
         plain},
        {"NULL name", {{"name", nullptr}, {"label", "N"}, {"type", "text"}}, std::nullopt},
        {"no label column", {{"name", "n"}, {"type", "text"}}, std::nullopt},
        {"NULL type", {{"name", "n"}, {"label", "N"}, {"type", nullptr}}, std::nullopt},
        {"empty row", SqlRow(), std::nullopt},
    };
    // Both sides are optionals, so a row that should give no field is checked by the same
    // comparison. The case name is printed to tell the rows apart.
    for (const auto& c : cases) EXPECT_TRUE(R::field(c.row) == c.expected) << c.what;
}

TEST(MetaRowReader, LookupAndRelationRows) {
    // Holds just the required columns. The helper copies it and sets one column, so each check
    // below differs from a valid row in a single place.
    const SqlRow lookupBase{{"field_name", "f"}, {"lookup_entity", "o"}, {"label_field", "name"}};
    const auto lookupWith = [&](const QString& column, SqlValue v) {
        SqlRow r = lookupBase;
        r.set(column, std::move(v));
        return R::lookup(r);
    };
    ASSERT_TRUE(R::lookup(lookupBase).has_value());
    EXPECT_EQ(R::lookup(lookupBase)->baseFilter, std::nullopt);
    EXPECT_FALSE(R::lookup(lookupBase)->enableSearch);
    // A NULL in a required column drops the whole lookup, while a bad base filter, as in the
    // checks below, costs only the filter.
    EXPECT_FALSE(lookupWith(QStringLiteral("label_field"), SqlValue()).has_value());
    // The operator has to be the exact lower-case "or"; "OR" reads as And.
    EXPECT_EQ(lookupWith(QStringLiteral("base_filter"), "{\"op\":\"OR\",\"items\":[{\"field\":\"a\",\"op\":\"eq\"}]}")
                  ->baseFilter->op,
              FilterGroupOp::And);
    EXPECT_EQ(lookupWith(QStringLiteral("base_filter"), "{\"items\":[]}")->baseFilter, std::nullopt);
    // Neither item is usable: 1 is not an object and the other has no operator. A group left
    // without items counts as no filter, just like an empty list.
    EXPECT_EQ(lookupWith(QStringLiteral("base_filter"), "{\"op\":\"or\",\"items\":[1,{\"field\":\"a\"}]}")->baseFilter,
              std::nullopt);
    EXPECT_EQ(lookupWith(QStringLiteral("base_filter"), "{oops")->baseFilter, std::nullopt);
    EXPECT_TRUE(lookupWith(QStringLiteral("lookup_enable_search"), "True")->enableSearch);

    // The totals are of the wrong kind on purpose. They read as an empty list, and the preset
    // still stands because its columns are a list.
    const SqlRow relationBase{{"name", "Lines"},
                              {"child_entity", "line"},
                              {"foreign_key_in_child", "item_id"},
                              {"fixed_preset", "{\"columns\":[\"a\"],\"totals\":\"x\",\"widths\":{}}"}};
    const auto relationWith = [&](const QString& column, SqlValue v) {
        SqlRow r = relationBase;
        r.set(column, std::move(v));
        return R::relation(r);
    };
    const auto base = R::relation(relationBase);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->id, 0);
    EXPECT_EQ(base->fixedPreset, (FixedPreset{{QStringLiteral("a")}, {}}));
    EXPECT_TRUE(base->allowAdd);
    EXPECT_EQ(base->via, std::nullopt);
    // None of these holds an object with a list of columns. The preset is required, so the whole
    // relation is dropped.
    for (const char* preset : {"[]", "{}", "{\"totals\":[]}", "{\"columns\":\"a\"}", "", "nope"})
        EXPECT_FALSE(relationWith(QStringLiteral("fixed_preset"), preset).has_value()) << preset;
    EXPECT_FALSE(relationWith(QStringLiteral("fixed_preset"), SqlValue()).has_value());
    EXPECT_FALSE(relationWith(QStringLiteral("child_entity"), SqlValue()).has_value());
    // The other two link columns are missing, and an incomplete link counts as none; the relation
    // itself is kept.
    EXPECT_EQ(relationWith(QStringLiteral("via_entity"), "link")->via, std::nullopt);
    // A relation's extra filter is a single object, so an array is not accepted even when its
    // element would be valid.
    EXPECT_EQ(relationWith(QStringLiteral("extra_filter"), "[{\"field\":\"a\",\"op\":\"eq\"}]")->extraFilter,
              std::nullopt);
    // An operator name that is not recognised turns into Eq and the filter stays.
    EXPECT_EQ(relationWith(QStringLiteral("extra_filter"), "{\"field\":\"a\",\"op\":\"between\",\"value\":[1,2]}")
                  ->extraFilter->op,
              FilterOp::Eq);
    EXPECT_EQ(relationWith(QStringLiteral("display_fields"), "{\"a\":1}")->displayFields, QStringList());
    EXPECT_FALSE(relationWith(QStringLiteral("allow_add"), "0")->allowAdd);
    EXPECT_EQ(relationWith(QStringLiteral("id"), "x")->id, 0);
}

TEST(MetaRowReader, SmallRecordRows) {
    // Auto-fill: any kind but the exact name is fromLookup.
    EXPECT_EQ(R::autoFill({{"target_field", "t"}, {"trigger_field", "g"}, {"kind", "DatePlusYearMinusDay"}})->kind,
              AutoFillKind::FromLookup);
    // The name has to match in letter case as well: with a capital D, as above, it falls back to
    // FromLookup.
    EXPECT_EQ(R::autoFill({{"target_field", "t"}, {"trigger_field", "g"}, {"kind", "datePlusYearMinusDay"}})->kind,
              AutoFillKind::DatePlusYearMinusDay);
    // An empty kind is still a kind, so the row loads, and the missing flag reads as true. A row
    // with no kind column at all gives nothing.
    EXPECT_TRUE(R::autoFill({{"target_field", "t"}, {"trigger_field", "g"}, {"kind", ""}})->onlyIfEmpty);
    EXPECT_FALSE(R::autoFill({{"target_field", "t"}, {"trigger_field", "g"}}).has_value());

    // Cross filters: only the exact "or".
    const SqlRow cross{
        {"field_a", "a"}, {"field_b", "b"}, {"b_entity", "x"}, {"b_pk_field", "id"}, {"a_field_in_b", "a"}};
    // With no operator column the group defaults to And. The copy made next gets that column, so
    // the base row stays as it is.
    EXPECT_EQ(R::crossFilter(cross)->op, FilterGroupOp::And);
    SqlRow crossOr = cross;
    crossOr.set(QStringLiteral("group_op"), "or");
    EXPECT_EQ(R::crossFilter(crossOr)->op, FilterGroupOp::Or);
    crossOr.set(QStringLiteral("group_op"), "OR");
    EXPECT_EQ(R::crossFilter(crossOr)->op, FilterGroupOp::And);
    crossOr.remove(QStringLiteral("a_field_in_b"));
    EXPECT_FALSE(R::crossFilter(crossOr).has_value());

    // Form buttons: hidden ones are left out.
    EXPECT_FALSE(R::formAction({{"action_id", "a"}, {"label", "A"}, {"is_hidden", 1}}).has_value());
    EXPECT_FALSE(R::formAction({{"action_id", "a"}, {"label", "A"}, {"is_hidden", "true"}}).has_value());
    // "maybe" is not a readable boolean, so the button counts as visible and is kept. The width is
    // read from text.
    EXPECT_EQ(R::formAction({{"action_id", "a"}, {"label", "A"}, {"is_hidden", "maybe"}, {"form_width", "0.5"}}),
              (FormAction{QStringLiteral("a"), QStringLiteral("A"), 0, 0.5}));
    EXPECT_FALSE(R::formAction({{"action_id", "a"}, {"label", nullptr}}).has_value());

    // Layout items: kind trimmed and lower-cased; other kinds left out.
    EXPECT_EQ(R::layoutItem({{"id", 1}, {"kind", " Tab "}}),
              (FormLayoutItemMeta{FormLayoutItemKind::Tab, QString(), 0, false}));
    EXPECT_EQ(R::layoutItem({{"id", 1}, {"kind", "DIVIDER"}, {"label", "L"}, {"sort_order", 4}, {"is_hidden", "1"}}),
              (FormLayoutItemMeta{FormLayoutItemKind::Divider, QStringLiteral("L"), 4, true}));
    // The last row has a valid kind but a NULL id, which is enough to leave it out.
    for (const SqlRow& r : {SqlRow{{"id", 1}, {"kind", "section"}}, SqlRow{{"id", 1}, {"kind", ""}},
                            SqlRow{{"id", 1}, {"kind", nullptr}}, SqlRow{{"id", nullptr}, {"kind", "tab"}}})
        EXPECT_FALSE(R::layoutItem(r).has_value());

    // The relation id may be stored as text: "7" gives 7. The row's own id is not part of the
    // result, yet the row is refused without it.
    EXPECT_EQ(R::relationItem({{"id", 1}, {"relation_id", "7"}}), (FormRelationItemMeta{7, 0, false}));
    EXPECT_FALSE(R::relationItem({{"id", 1}, {"relation_id", nullptr}}).has_value());
    EXPECT_FALSE(R::relationItem({{"relation_id", 7}}).has_value());

    EXPECT_FALSE(R::fieldAction({{"field_name", "f"}, {"action_id", "a"}}).has_value());
    EXPECT_FALSE(R::formula({{"field_name", "f"}, {"filter_expr", "x"}}).has_value());
    // The result is a pair with the formula as its second part. A number in a text column is
    // turned into text, so 1 becomes "1".
    EXPECT_EQ(R::formula({{"field_name", "f"}, {"select_expr", 1}})->second,
              (FormulaMeta{QStringLiteral("1"), {}, {}}));
    EXPECT_FALSE(R::join({{"join_key", "j"}}).has_value());
}

TEST(MetaRowReader, ActionRuleRows) {
    // The smallest list of steps that loads. The cases below use it where the steps are not what
    // is being tested.
    const char* oneStep = "[{\"type\":\"sql\",\"sql\":\"S\"}]";
    // A rule needs an id, an event name in its exact lower-case form and at least one readable
    // step. A rule without steps is dropped as a whole, whether its list is empty, malformed, NULL
    // or not a list.
    const struct {
        const char* what;
        SqlRow row;
        bool loaded;
    } cases[] = {
        {"valid", {{"action_id", "a"}, {"event", "field_change"}, {"actions_json", oneStep}}, true},
        {"unknown event", {{"action_id", "a"}, {"event", "on_create"}, {"actions_json", oneStep}}, false},
        {"event in capitals", {{"action_id", "a"}, {"event", "Create"}, {"actions_json", oneStep}}, false},
        {"no steps", {{"action_id", "a"}, {"event", "create"}, {"actions_json", "[]"}}, false},
        {"steps not an array",
         {{"action_id", "a"}, {"event", "create"}, {"actions_json", "{\"type\":\"sql\",\"sql\":\"S\"}"}},
         false},
        {"malformed steps", {{"action_id", "a"}, {"event", "create"}, {"actions_json", "[{\"type\":"}}, false},
        {"NULL steps", {{"action_id", "a"}, {"event", "create"}, {"actions_json", nullptr}}, false},
        {"NULL id", {{"action_id", nullptr}, {"event", "create"}, {"actions_json", oneStep}}, false},
        {"no event column", {{"action_id", "a"}, {"actions_json", oneStep}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(R::actionRule(c.row).has_value(), c.loaded) << c.what;

    // One readable step is enough: the plain text beside it is skipped and the rule keeps one
    // step. The unreadable sort order becomes 0 and does not drop the rule.
    const auto mixed = R::actionRule({{"action_id", "a"},
                                      {"event", "delete"},
                                      {"field_name", "f"},
                                      {"sort_order", "x"},
                                      {"actions_json", "[{\"type\":\"sql\",\"sql\":\"S\"}, \"step\"]"}});
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->steps.size(), 1);
    EXPECT_EQ(mixed->event, ActionEvent::Delete);
    EXPECT_EQ(mixed->fieldName, QStringLiteral("f"));
    EXPECT_EQ(mixed->sortOrder, 0);
}
