/*
 * Covers the stored forms of calendar settings and the copying of a calendar view. Enumerations,
 * layouts, card fields and hidden weekdays are read from text that may be missing, malformed or of
 * the wrong type, and each falls back to a default or to nothing without failing the rest. What is
 * written has a fixed form, and the tests read it back to show that no setting is lost. The last
 * test covers copyWith, where a field left alone and a field set to none have to be told apart.
 */
#include "domain/meta/calendar_card_settings.h"
#include "domain/meta/calendar_layout_settings.h"
#include "domain/meta/calendar_meta.h"

#include <gtest/gtest.h>

namespace {

TEST(CalendarMetaTest, EnumerationsReadTheirStoredNamesAndFallBackOnAnythingElse) {
    EXPECT_EQ(calendarModeFromStorage("work_week"), CalendarMode::WorkWeek);
    EXPECT_EQ(calendarModeFromStorage("resource_timeline"), CalendarMode::ResourceTimeline);
    EXPECT_EQ(calendarModeFromStorage("shift"), CalendarMode::Shift);
    EXPECT_EQ(calendarRangeKindFromStorage("custom"), CalendarRangeKind::Custom);
    EXPECT_EQ(calendarDayLayoutFromStorage("compact_agenda"), CalendarDayLayout::CompactAgenda);
    EXPECT_EQ(calendarWeekLayoutFromStorage("compact_cards"), CalendarWeekLayout::CompactCards);
    EXPECT_EQ(calendarMonthLayoutFromStorage("compact_heatmap"), CalendarMonthLayout::CompactHeatmap);
    EXPECT_EQ(calendarYearLayoutFromStorage("activity_map"), CalendarYearLayout::ActivityMap);
    EXPECT_EQ(calendarWeekStartModeFromStorage("sunday"), CalendarWeekStartMode::Sunday);
    // Whole text, case-sensitive; anything else is the fallback.
    for (const char* text : {"Week", "agenda", "", " day", "month "}) {
        EXPECT_EQ(calendarModeFromStorage(text), CalendarMode::Week) << text;
    }
    // Case matters even for a name that exists: "Day" is not "day" and falls back to the week
    // mode.
    EXPECT_EQ(calendarModeFromStorage("Day"), CalendarMode::Week);
    EXPECT_EQ(calendarRangeKindFromStorage(""), CalendarRangeKind::Calendar);
    EXPECT_EQ(calendarDayLayoutFromStorage("Timeline2"), CalendarDayLayout::Timeline);
    EXPECT_EQ(calendarWeekLayoutFromStorage("agenda"), CalendarWeekLayout::TimeColumns);
    EXPECT_EQ(calendarMonthLayoutFromStorage("x"), CalendarMonthLayout::MonthGrid);
    EXPECT_EQ(calendarYearLayoutFromStorage("AGENDA_LIST"), CalendarYearLayout::MonthCards);
    EXPECT_EQ(calendarWeekStartModeFromStorage("Monday"), CalendarWeekStartMode::Auto);
    // Every value writes a name that reads back as itself.
    for (int i = 0; i <= static_cast<int>(CalendarMode::Shift); ++i) {
        const auto mode = static_cast<CalendarMode>(i);
        EXPECT_EQ(calendarModeFromStorage(storedName(mode)), mode) << i;
    }
    EXPECT_EQ(storedName(CalendarMode::WorkDay), "work_day");
    EXPECT_EQ(storedName(CalendarMode::ResourceDay), "resource_day");
}

// Unusable text gives the defaults as a whole, while an unusable member costs only itself.
TEST(CalendarMetaTest, LayoutSettingsReadLenientlyAndWriteCompactInMemberOrder) {
    const CalendarLayoutSettings defaults;
    // In the last case "Agenda_list" fails for its capital letter and 5 for not being a name, so
    // week and month keep their defaults while the day and year layouts beside them are still
    // taken.
    const struct {
        std::optional<QString> text;
        CalendarLayoutSettings read;
    } cases[] = {
        {std::nullopt, defaults},
        {QString("  "), defaults},
        {QString("not json"), defaults},
        {QString("[1,2]"), defaults},
        {QString(R"({"week_start":"sunday"})"), defaults.copyWith({}, {}, {}, {}, CalendarWeekStartMode::Sunday)},
        {QString(
             R"({"day_layout":"compact_agenda","week_layout":"Agenda_list","month_layout":5,"year_layout":"agenda_list"})"),
         defaults.copyWith(CalendarDayLayout::CompactAgenda, {}, {}, CalendarYearLayout::AgendaList)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarLayoutSettings::fromJsonString(c.text), c.read) << c.text.value_or("(none)").toStdString();
    }
    // All five members are written even when they hold defaults, in this order and without spaces.
    EXPECT_EQ(defaults.toJsonString(),
              R"({"day_layout":"timeline","week_layout":"time_columns",)"
              R"("month_layout":"month_grid","year_layout":"month_cards","week_start":"auto"})");
    // Two members differ from the defaults here, so a member dropped in writing or reading would
    // show up as a default.
    const CalendarLayoutSettings changed =
        defaults.copyWith({}, CalendarWeekLayout::AgendaList, {}, {}, CalendarWeekStartMode::Monday);
    EXPECT_EQ(CalendarLayoutSettings::fromJsonString(changed.toJsonString()), changed);
}

// A list of the wrong type comes out empty and does not affect the other lists.
TEST(CalendarMetaTest, CardSettingsReadEachListOnItsOwn) {
    // Expected lists stand in the order title, subtitle, compact, badge, label. In the first case
    // " name " is trimmed, null and "" are dropped, 5 becomes "5", and the second "name" stays
    // because duplicates are not removed. In the second case "name" is not an array, so the title
    // list is empty, yet the other lists are read.
    const struct {
        const char* text;
        CalendarCardSettings read;
    } cases[] = {
        {R"({"title_fields":[" name ",null,"",5,"name"]})", {{"name", "5", "name"}, {}, {}, {}, {}}},
        {R"({"title_fields":"name","subtitle_fields":["city"],"badge_fields":[true],"label_fields":["city"]})",
         {{}, {"city"}, {}, {"true"}, {"city"}}},
        {R"({"compact_fields":["client.city","  "]})", {{}, {}, {"client.city"}, {}, {}}},
        {"", {}},
        {"{", {}},
        {R"(["title_fields"])", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarCardSettings::fromJsonString(QString::fromUtf8(c.text)), c.read) << c.text;
    }
    EXPECT_EQ(CalendarCardSettings::fromJsonString(std::nullopt), CalendarCardSettings{});

    const CalendarCardSettings card{{"a"}, {"b", "c"}, {}, {"d"}, {"b"}};
    EXPECT_EQ(card.toJsonString(), R"({"title_fields":["a"],"subtitle_fields":["b","c"],"compact_fields":[],)"
                                   R"("badge_fields":["d"],"label_fields":["b"]})");
    EXPECT_EQ(CalendarCardSettings::fromJsonString(card.toJsonString()), card);
    EXPECT_FALSE(card.isEmpty());
    // Label fields do not count: a card with nothing but labels is still empty, while a single
    // compact field is enough to make it not empty.
    EXPECT_TRUE((CalendarCardSettings{{}, {}, {}, {}, {"b"}}).isEmpty());
    EXPECT_FALSE((CalendarCardSettings{{}, {}, {"x"}, {}, {}}).isEmpty());
}

TEST(CalendarMetaTest, HiddenWeekdaysReadLenientlyAndWriteNoneWhenEmpty) {
    // Numbers and numeric texts are taken, and fractions are cut toward zero: 3.7 gives 3 and -1.9
    // gives -1. Entries that are no number are skipped one by one, including the nested [4], and
    // "07" reads as 7. The range is not checked here, as the -1 shows. Text that is not a complete
    // array gives an empty list.
    const struct {
        std::optional<QString> text;
        QList<qint64> read;
    } cases[] = {
        {QString(R"([1,"2","x",3.7])"), {1, 2, 3}},
        {QString(R"([-1.9, null, {"a":1}, [4], "07"])"), {-1, 7}},
        {QString("{}"), {}},
        {QString("[1,"), {}},
        {QString(" "), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendarHiddenWeekdaysFromJson(c.text), c.read) << c.text.value_or("(none)").toStdString();
    }
    // An empty list is stored as no value at all, not as "[]". Otherwise the order is kept as
    // given, so 6 stays before 0.
    EXPECT_EQ(calendarHiddenWeekdaysToJson({}), std::nullopt);
    EXPECT_EQ(calendarHiddenWeekdaysToJson({6, 0}), QString("[6,0]"));
}

TEST(CalendarMetaTest, OptionalTextsAreNoneWhenBlank) {
    // Blank text counts as none, but other text is returned untouched: " end " keeps its spaces. A
    // number is turned into text.
    const struct {
        QVariant value;
        std::optional<QString> read;
    } cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(QString()), std::nullopt},
        {QVariant(QString("   ")), std::nullopt},
        {QVariant(QString(" end ")), QString(" end ")},
        {QVariant(qint64(42)), QString("42")},
    };
    for (const auto& c : cases) EXPECT_EQ(CalendarViewMeta::nullableString(c.value), c.read);
}

TEST(CalendarMetaTest, CopyWithClearsOnlyTheClearableFields) {
    // Nearly every field is given a value of its own, so that a copy which forgets one differs
    // from the original.
    CalendarViewMeta view;
    view.id = 7;
    view.name = "Rooms";
    view.timezone = "Europe/Berlin";
    view.rangeKind = CalendarRangeKind::Shift;
    view.rangeStartTime = "08:00";
    view.rangeDurationMinutes = 120;
    view.workdayStartTime = "09:00";
    view.workdayEndTime = "18:00";
    view.slotMinutes = 15;
    view.hiddenWeekdays = {6};
    view.settingsJson = "{}";
    CalendarSourceMeta source;
    source.id = 3;
    view.sources = {source};
    view.resource = CalendarResourceMeta{"rooms", "id", "name", std::nullopt};

    // Assigning an empty optional is itself a change, and means "set to none". A member of Changes
    // that is never assigned means "keep", which is why the name, the sources and the rest must
    // survive.
    CalendarViewMeta::Changes clear;
    clear.workdayStartTime = std::optional<QString>();
    clear.workdayEndTime = std::optional<QString>();
    clear.settingsJson = std::optional<QString>();
    clear.resource = std::optional<CalendarResourceMeta>();
    CalendarViewMeta expected = view;
    expected.workdayStartTime.reset();
    expected.workdayEndTime.reset();
    expected.settingsJson.reset();
    expected.resource.reset();
    EXPECT_EQ(view.copyWith(clear), expected);

    // With no changes requested the copy equals the original, including the fields that could have
    // been cleared.
    EXPECT_EQ(view.copyWith({}), view);

    CalendarViewMeta::Changes set;
    set.name = "Halls";
    set.defaultMode = CalendarMode::Month;
    set.slotMinutes = 60;
    // An empty list is a real new value, not a sign for "unchanged", so the copy loses its
    // sources.
    set.sources = QList<CalendarSourceMeta>{};
    set.workdayEndTime = std::optional<QString>("17:00");
    // Starts over from the view, which the copies have not altered. The start of the workday,
    // cleared in the first copy, is therefore expected to be present again.
    expected = view;
    expected.name = "Halls";
    expected.defaultMode = CalendarMode::Month;
    expected.slotMinutes = 60;
    expected.sources.clear();
    expected.workdayEndTime = "17:00";
    EXPECT_EQ(view.copyWith(set), expected);
}

}  // namespace
