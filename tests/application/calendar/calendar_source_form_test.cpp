/*
 * Works the state behind the calendar source dialog without opening a window. A CalendarSourceForm
 * is built from a small registry of tables and, for an edit, a stored source; setters then play
 * the user's choices, and draft() gives the result. sourceToStore() turns a draft into the record
 * to save, taking from the original what the form does not edit. The remaining tests cover the
 * static helpers and the filter parser, which must turn odd stored text into a usable state
 * instead of failing.
 */
#include "application/calendar/calendar_source_form.h"

#include "calendar_test_registry.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

namespace {

using calendar_test::field;

// The key serves as table name too. The primary key is "id" throughout, while keyField is chosen
// by the caller, so a test can tell which of the two the form uses.
EntityMeta table(const char* key, const char* title, const char* keyField, QList<FieldMeta> fields) {
    EntityMeta e;
    e.entityKey = t(key);
    e.tableName = t(key);
    e.title = t(title);
    e.primaryKey = t("id");
    e.keyField = t(keyField);
    e.fields = std::move(fields);
    return e;
}

// Keys and titles sort differently: the dialog lists by title.
MetaRegistry registry() {
    // The tables play different parts: appointments offers date, number, bool and text fields,
    // b_tasks has a single date field, and notes has none and so cannot supply a start.
    MetaRegistry r;
    r.insert(t("appointments"), table("appointments", "Visits", "code",
                                      {field(t("id"), FieldType::Int), field(t("code"), FieldType::Int),
                                       field(t("notes"), FieldType::TextMultiline),
                                       field(t("starts"), FieldType::Datetime), field(t("ends"), FieldType::DatetimeTz),
                                       field(t("minutes"), FieldType::Real), field(t("done"), FieldType::Bool),
                                       field(t("whole_day"), FieldType::Bool), field(t("client"), FieldType::Text)}));
    r.insert(t("b_tasks"), table("b_tasks", "Tasks", "id",
                                 {field(t("id"), FieldType::Int), field(t("title"), FieldType::Text),
                                  field(t("due"), FieldType::Date)}));
    r.insert(t("notes"), table("notes", "notes", "id", {field(t("id"), FieldType::Int), field(t("body"))}));
    return r;
}

// Sets both an end and a duration, so a test can see both cleared. The id 7 and sort order 3 are
// unlikely to come about by default.
CalendarSourceMeta stored() {
    CalendarSourceMeta s;
    s.id = 7;
    s.entityKey = t("appointments");
    s.startField = t("starts");
    s.endField = t("ends");
    s.durationField = t("minutes");
    s.statusField = t("done");
    s.allDayField = t("whole_day");
    s.titleTemplate = t("{{client}}");
    // Names no field of the appointments table. It has to survive an edit all the same, as the
    // form passes it through without offering it.
    s.resourceField = t("room_id");
    s.filterJson = t(R"({"field":"done","op":"bool_equals","value":true})");
    s.cardJson = t(R"({"title_fields":["client"],"label_fields":["client"]})");
    s.sortOrder = 3;
    return s;
}

TEST(CalendarSourceFormTest, NewSourceOpensOnTheFirstTableAndSavesItsDefaults) {
    const CalendarSourceForm form(registry(), std::nullopt);
    // "appointments" is first by key, although its title "Visits" comes after "Tasks" in the list
    // shown to the user.
    EXPECT_EQ(form.entityKey(), t("appointments"));
    EXPECT_FALSE(form.dateOnly());
    // The first date field in field order is taken, so "starts" wins over "ends".
    EXPECT_EQ(form.startField(), t("starts"));
    // The key field counts as a title field and comes first in field order.
    EXPECT_EQ(form.titleField(), t("code"));
    EXPECT_EQ(form.endField(), std::nullopt);
    EXPECT_EQ(form.durationField(), std::nullopt);
    EXPECT_EQ(form.statusField(), std::nullopt);
    EXPECT_EQ(form.allDayFlagField(), std::nullopt);
    EXPECT_EQ(form.filterOp(), t("none"));
    ASSERT_TRUE(form.canSave());
    const CalendarSourceDraft draft = form.draft();
    // Without a flag field the timed mode is saved as an explicit marker, not as an empty value.
    EXPECT_EQ(draft.allDayField, t("__source_timed__"));
    EXPECT_EQ(draft.titleTemplate, t("{{code}}"));
    EXPECT_EQ(draft.filter, std::nullopt);
    // The chosen title field fills both the title and the compact list of a new card; the other
    // lists are written out empty.
    EXPECT_EQ(draft.card.toJsonString(), t(R"({"title_fields":["code"],"subtitle_fields":[],"compact_fields":["code"],)"
                                           R"("badge_fields":[],"label_fields":[]})"));
    QStringList titles;
    for (const EntityMeta& e : form.tablesByTitle()) titles << e.title;
    // The sort is case-sensitive: capitals come before small letters, so "notes" is last. Ignoring
    // case would put it first.
    EXPECT_EQ(titles, (QStringList{t("Tasks"), t("Visits"), t("notes")}));
}

TEST(CalendarSourceFormTest, FieldListsFollowTheTypes) {
    const EntityMeta visits = registry().value(t("appointments"));
    const auto names = [](const QList<FieldMeta>& fields) {
        QStringList out;
        for (const FieldMeta& f : fields) out << f.name;
        return out;
    };
    EXPECT_EQ(names(CalendarSourceForm::dateFields(visits)), (QStringList{t("starts"), t("ends")}));
    // Int and Real fields qualify, in field order, and the id is not left out.
    EXPECT_EQ(names(CalendarSourceForm::durationFields(visits)), (QStringList{t("id"), t("code"), t("minutes")}));
    EXPECT_EQ(names(CalendarSourceForm::boolFields(visits)), (QStringList{t("done"), t("whole_day")}));
    // "code" is an Int and appears because it is the key field. The primary key "id" gets no such
    // exception.
    EXPECT_EQ(names(CalendarSourceForm::titleFields(visits)), (QStringList{t("code"), t("notes"), t("client")}));
    EXPECT_FALSE(names(CalendarSourceForm::filterFields(visits)).contains(t("notes")));
    // Together with the check above, this shows that the multiline text field is the one left out:
    // eight of the nine fields remain.
    EXPECT_EQ(CalendarSourceForm::filterFields(visits).size(), visits.fields.size() - 1);
    // No text field and a key that is no field: every field is offered.
    const EntityMeta numbers =
        table("n", "N", "missing", {field(t("a"), FieldType::Int), field(t("b"), FieldType::Date)});
    EXPECT_EQ(names(CalendarSourceForm::titleFields(numbers)), (QStringList{t("a"), t("b")}));
}

TEST(CalendarSourceFormTest, StandAloneClearsEndAndDurationAndSavesTheMarker) {
    CalendarSourceForm form(registry(), stored());
    EXPECT_FALSE(form.dateOnly());
    EXPECT_EQ(form.endField(), t("ends"));
    // An all-day event has no use for an end or a duration, so both are cleared at once. The flag
    // field is merely set aside: the getter still returns it while the draft saves the marker in
    // its place.
    form.setDateOnly(true);
    EXPECT_EQ(form.endField(), std::nullopt);
    EXPECT_EQ(form.durationField(), std::nullopt);
    EXPECT_EQ(form.allDayFlagField(), t("whole_day"));
    EXPECT_EQ(form.draft().allDayField, t("__source_all_day__"));
    // Going back does not restore the cleared fields, but the flag field is still there and is
    // saved again instead of the marker.
    form.setDateOnly(false);
    EXPECT_EQ(form.endField(), std::nullopt);
    EXPECT_EQ(form.durationField(), std::nullopt);
    EXPECT_EQ(form.draft().allDayField, t("whole_day"));
}

TEST(CalendarSourceFormTest, AnotherTableResetsFieldsFilterAndCardButNotTheMode) {
    CalendarSourceForm form(registry(), stored());
    form.setDateOnly(true);
    // Field names belong to a table, so the choices made for the old one cannot carry over. The
    // date-only mode names no field and stays.
    form.setEntityKey(t("b_tasks"));
    EXPECT_TRUE(form.dateOnly());
    EXPECT_EQ(form.startField(), t("due"));
    // "id" is the key field of b_tasks and stands before "title", so it becomes the default title.
    EXPECT_EQ(form.titleField(), t("id"));
    EXPECT_EQ(form.statusField(), std::nullopt);
    EXPECT_EQ(form.allDayFlagField(), std::nullopt);
    EXPECT_EQ(form.filterField(), std::nullopt);
    EXPECT_EQ(form.filterOp(), t("none"));
    EXPECT_EQ(form.filterValue(), QString());
    EXPECT_EQ(form.card(), CalendarCardSettings{});
    // A table without date fields leaves no start: nothing to save.
    form.setEntityKey(t("notes"));
    EXPECT_EQ(form.startField(), std::nullopt);
    EXPECT_FALSE(form.canSave());
}

TEST(CalendarSourceFormTest, OpensAStoredSource) {
    // The members up to titleTemplate go into the stored source; the rest are what the form must
    // show after opening it. An empty optional means NULL in the source, or nothing selected in
    // the form.
    struct Case {
        const char* name;
        std::optional<const char*> allDay;
        std::optional<const char*> filterJson;
        const char* titleTemplate;
        bool dateOnly;
        std::optional<const char*> flag;
        const char* op;
        std::optional<const char*> filterField;
        const char* value;
        const char* title;
    } cases[] = {
        {"bool flag", "whole_day", R"({"field":"done","op":"bool_equals","value":true})", "{{client}}", false,
         "whole_day", "bool_equals", "done", "true", "client"},
        {"timed marker", "__source_timed__", R"({"field":"client","op":"equals","value":"Ann"})", "{{notes}}", false,
         std::nullopt, "equals", "client", "Ann", "notes"},
        {"all-day marker", "__source_all_day__", R"({"field":"client","op":"is_not_empty"})", "{{client}}", true,
         std::nullopt, "is_not_empty", "client", "", "client"},
        {"flag no bool field", "client", R"(["field","op"])", "{{ client }}", false, std::nullopt, "none", std::nullopt,
         "", "code"},
        {"filter without op", std::nullopt, R"({"field":"client"})", "{{client}} and more", false, std::nullopt, "none",
         std::nullopt, "", "code"},
        {"filter field gone", std::nullopt, R"({"field":"gone","op":"equals","value":1})", "client", false,
         std::nullopt, "none", std::nullopt, "", "code"},
        {"malformed filter", std::nullopt, "{", "{{}}", false, std::nullopt, "none", std::nullopt, "", "code"},
    };
    // A stored all-day value is read as a marker or as the name of a bool field; "client" is text,
    // so it is dropped and the source opens as timed. A filter needs a JSON object with an op and
    // a field the table has, or it opens as "none". The template "{{ client }}" names " client "
    // with its spaces, which is no field, so the title falls back to "code", the first title
    // field.
    for (const Case& c : cases) {
        CalendarSourceMeta source = stored();
        source.allDayField = c.allDay ? std::optional<QString>(t(*c.allDay)) : std::nullopt;
        source.filterJson = c.filterJson ? std::optional<QString>(t(*c.filterJson)) : std::nullopt;
        source.titleTemplate = t(c.titleTemplate);
        const CalendarSourceForm form(registry(), source);
        EXPECT_EQ(form.dateOnly(), c.dateOnly) << c.name;
        EXPECT_EQ(form.allDayFlagField(), c.flag ? std::optional<QString>(t(*c.flag)) : std::nullopt) << c.name;
        EXPECT_EQ(form.filterOp(), t(c.op)) << c.name;
        EXPECT_EQ(form.filterField(), c.filterField ? std::optional<QString>(t(*c.filterField)) : std::nullopt)
            << c.name;
        // The form holds the value as text: the JSON true is shown as "true", and a filter without
        // a value gives an empty string.
        EXPECT_EQ(form.filterValue(), t(c.value)) << c.name;
        EXPECT_EQ(form.titleField(), t(c.title)) << c.name;
        // The end is dropped as early as opening when the source is date-only, even though the
        // record still names one.
        EXPECT_EQ(form.endField(), c.dateOnly ? std::nullopt : std::optional<QString>(t("ends"))) << c.name;
    }
}

// A simple template is one placeholder and nothing else. Spaces outside the braces are trimmed but
// those inside belong to the name. A closing brace ends the name, so "{{a}}{{b}}" is refused,
// while an opening one may be part of it: "{{a{b}}" gives "a{b".
TEST(CalendarSourceFormTest, ParsesOnlySimpleTemplates) {
    struct Case {
        const char* text;
        std::optional<const char*> name;
    } cases[] = {
        {"{{client}}", "client"}, {"  {{client}} ", "client"},  {"{{ client }}", " client "},
        {"{{}}", std::nullopt},   {"{{a}}{{b}}", std::nullopt}, {"{client}", std::nullopt},
        {"x{{a}}", std::nullopt}, {"", std::nullopt},           {"{{a{b}}", "a{b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalendarSourceForm::parseSimpleTemplate(t(c.text)),
                  c.name ? std::optional<QString>(t(*c.name)) : std::nullopt)
            << c.text;
}

TEST(CalendarSourceFormTest, BuildsTheFilterToStore) {
    struct Case {
        const char* op;
        std::optional<const char*> field;
        const char* value;
        std::optional<const char*> json;
    } cases[] = {
        {"none", "done", "1", std::nullopt},
        {"bool_equals", "done", "", R"({"field":"done","op":"bool_equals","value":"1"})"},
        {"bool_equals", "done", " 0 ", R"({"field":"done","op":"bool_equals","value":"0"})"},
        {"equals", "client", "   ", std::nullopt},
        {"equals", "client", " Ann ", R"({"field":"client","op":"equals","value":"Ann"})"},
        {"is_not_empty", "client", "left over", R"({"field":"client","op":"is_not_empty"})"},
        {"equals", std::nullopt, "Ann", std::nullopt},
        {"equals", "", "Ann", std::nullopt},
        {"equals", "gone", "Ann", std::nullopt},
        {"starts_with", "client", "A", R"({"field":"client","op":"starts_with"})"},
    };
    // For bool_equals an empty value becomes "1" and " 0 " is trimmed to "0". For equals a blank
    // value means no filter. With is_not_empty the left-over text is ignored, so the JSON has no
    // value. A missing, empty or unknown field gives no filter, whatever the op.
    for (const Case& c : cases) {
        CalendarSourceForm form(registry(), std::nullopt);
        // The op goes first because choosing "none" clears the field and the value. In that case
        // both are filled again afterwards, and the result must still be no filter.
        form.setFilterOp(t(c.op));
        form.setFilterField(c.field ? std::optional<QString>(t(*c.field)) : std::nullopt);
        form.setFilterValue(t(c.value));
        const std::optional<CalendarSourceFilterSettings> filter = form.buildFilterSettings();
        EXPECT_EQ(filter ? std::optional<QString>(filter->toJsonString()) : std::nullopt,
                  c.json ? std::optional<QString>(t(*c.json)) : std::nullopt)
            << c.op << " " << c.value;
        // The draft must carry the same filter as the direct call, including its absence.
        EXPECT_EQ(form.draft().filter, filter) << c.op;
    }
    // Choosing "No filter" clears the field and the value.
    CalendarSourceForm form(registry(), stored());
    form.setFilterOp(t("none"));
    EXPECT_EQ(form.filterField(), std::nullopt);
    EXPECT_EQ(form.filterValue(), QString());
}

TEST(CalendarSourceFormTest, FilterSettingsReadLeniently) {
    struct Case {
        std::optional<const char*> text;
        std::optional<const char*> field;
        std::optional<const char*> op;
        std::optional<const char*> value;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt, std::nullopt},
        {R"({"op":"equals"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"field":" ","op":"equals"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"field":" a ","op":" equals ","value":null})", "a", "equals", std::nullopt},
        {R"({"field":"a","op":"equals","value":5})", "a", "equals", "5"},
        {R"({"field":1,"op":"equals","value":"x"})", "1", "equals", "\"x\""},
    };
    // Text that is missing, blank, broken or not an object gives no settings, and neither does a
    // missing or blank field. Names are trimmed, so " a " becomes "a", and the number 1 is
    // accepted as the field "1". A JSON null counts as no value.
    for (const Case& c : cases) {
        const auto settings =
            CalendarSourceFilterSettings::fromJsonString(c.text ? std::optional<QString>(t(*c.text)) : std::nullopt);
        // Stops the test on a mismatch, so the lines after the next check can dereference the
        // settings and the expected texts.
        ASSERT_EQ(settings.has_value(), c.field.has_value()) << (c.text ? *c.text : "none");
        if (!settings) continue;
        EXPECT_EQ(settings->field, t(*c.field));
        EXPECT_EQ(settings->op, t(*c.op));
        // Encoding the value again makes its type visible: the number 5 gives 5, while the text x
        // comes back in quotes.
        EXPECT_EQ(settings->value ? std::optional<QString>(MetaJson::encode(*settings->value)) : std::nullopt,
                  c.value ? std::optional<QString>(t(*c.value)) : std::nullopt);
    }
}

TEST(CalendarSourceFormTest, StoredSourceKeepsResourceFieldAndPlace) {
    const CalendarSourceForm form(registry(), stored());
    const CalendarSourceDraft draft = form.draft();
    // The card had a title list: kept as it was, labels included.
    EXPECT_EQ(draft.card.labelFields, QStringList{t("client")});
    // A new source would have its title field here. This stored card named no compact fields and
    // is left so, because it already had a title list.
    EXPECT_EQ(draft.card.compactFields, QStringList());
    // The last argument is the place for a new source. Here the original exists, so its id,
    // resource field and sort order win over the 9.
    const CalendarSourceMeta edited = CalendarSourceForm::sourceToStore(draft, stored(), 9);
    EXPECT_EQ(edited.id, 7);
    EXPECT_EQ(edited.resourceField, t("room_id"));
    EXPECT_EQ(edited.sortOrder, 3);
    // The stored boolean true comes back as the text "true", because the value has passed through
    // the form's text field.
    EXPECT_EQ(edited.filterJson, t(R"({"field":"done","op":"bool_equals","value":"true"})"));
    // The same draft without an original: the sort order is now 9 and the resource field is empty,
    // which shows that the draft does not carry it.
    const CalendarSourceMeta added = CalendarSourceForm::sourceToStore(draft, std::nullopt, 9);
    EXPECT_EQ(added.resourceField, std::nullopt);
    EXPECT_EQ(added.sortOrder, 9);
    EXPECT_EQ(added.titleTemplate, t("{{client}}"));
    EXPECT_EQ(added.allDayField, t("whole_day"));
    // A source whose table has left the registry cannot be opened. The lambda changes the key on a
    // copy, so stored() stays the same for the other tests.
    EXPECT_FALSE(CalendarSourceForm::canOpen(registry(), [] {
        CalendarSourceMeta gone = stored();
        gone.entityKey = t("gone");
        return gone;
    }()));
    // A new source needs no particular table, but there must be one to start from: the empty
    // registry below is refused.
    EXPECT_TRUE(CalendarSourceForm::canOpen(registry(), std::nullopt));
    EXPECT_FALSE(CalendarSourceForm::canOpen({}, std::nullopt));
}

}  // namespace
