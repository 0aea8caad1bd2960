/*
 * Tests the form behind the calendar layout dialog: how it reads typed times, what it opens with
 * for a stored view, and what it writes back. A form is built from a view, can be changed through
 * its setters and yields a draft; applied then combines a view with the draft and returns the
 * result. A save without edits can still change a view, because the day, month and year layouts
 * come out fixed while the week start is kept.
 */
#include "application/calendar/calendar_layout_form.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

namespace {

// Hours from 0 to 23 and minutes from 0 to 59 are padded to two digits, and seconds are dropped,
// so 9:30:15 becomes 09:30. Blank and unreadable text both normalize to nullopt, so that result
// alone cannot tell them apart. isInvalidTime does: it is false for blank text, which stands for
// no time, and true for 24:00 or 9.30.
TEST(CalendarLayoutFormTest, NormalizesBusinessDayTimes) {
    struct Case {
        const char* text;
        std::optional<const char*> time;
        bool invalid;
    } cases[] = {
        {"9:5", "09:05", false},       {"  7:30  ", "07:30", false},  {"9:30:15", "09:30", false},
        {"0:0", "00:00", false},       {"23:59", "23:59", false},     {"24:00", std::nullopt, true},
        {"08:60", std::nullopt, true}, {"8", std::nullopt, true},     {"9.30", std::nullopt, true},
        {"ab:10", std::nullopt, true}, {"-1:10", std::nullopt, true}, {"", std::nullopt, false},
        {"   ", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<QString> time = CalendarLayoutForm::normalizeTime(t(c.text));
        EXPECT_EQ(time, c.time ? std::optional<QString>(t(*c.time)) : std::nullopt) << c.text;
        EXPECT_EQ(CalendarLayoutForm::isInvalidTime(t(c.text)), c.invalid) << c.text;
    }
}

// What the dialog opens with for a stored view, and what Save answers
// without a change.
TEST(CalendarLayoutFormTest, OpensFromTheViewAndSavesTheFixedLayouts) {
    // The fields up to slot describe the stored view; those from openedMode on hold what the form
    // shows and what gets saved. A nullopt in settings, start or end means the view stores nothing
    // there.
    struct Case {
        const char* name;
        CalendarMode mode;
        std::optional<const char*> settings;
        std::optional<const char*> start;
        std::optional<const char*> end;
        qint64 slot;
        CalendarMode openedMode;
        CalendarWeekLayout openedWeek;
        const char* openedStart;
        const char* openedEnd;
        qint64 openedSlot;
        const char* savedSettings;
    } cases[] = {
        {"new view", CalendarMode::Week, std::nullopt, std::nullopt, std::nullopt, 30, CalendarMode::Week,
         CalendarWeekLayout::TimeColumns, "09:00", "18:00", 30,
         R"({"day_layout":"timeline","week_layout":"time_columns","month_layout":"month_grid","year_layout":"month_cards","week_start":"auto"})"},
        {"shift opens as day", CalendarMode::Shift, std::nullopt, "08:15", "20:00", 15, CalendarMode::Day,
         CalendarWeekLayout::TimeColumns, "08:15", "20:00", 15,
         R"({"day_layout":"timeline","week_layout":"time_columns","month_layout":"month_grid","year_layout":"month_cards","week_start":"auto"})"},
        {"compact cards and replaced layouts", CalendarMode::Month,
         R"({"day_layout":"resource_columns","week_layout":"compact_cards","month_layout":"agenda_list","year_layout":"activity_map","week_start":"sunday"})",
         std::nullopt, std::nullopt, 60, CalendarMode::Month, CalendarWeekLayout::AgendaList, "09:00", "18:00", 60,
         R"({"day_layout":"timeline","week_layout":"agenda_list","month_layout":"month_grid","year_layout":"month_cards","week_start":"sunday"})"},
        {"heatmap and yearly agenda", CalendarMode::Timeline,
         R"({"day_layout":"compact_agenda","week_layout":"agenda_list","month_layout":"compact_heatmap","year_layout":"agenda_list","week_start":"monday"})",
         std::nullopt, std::nullopt, 5, CalendarMode::Timeline, CalendarWeekLayout::AgendaList, "09:00", "18:00", 5,
         R"({"day_layout":"timeline","week_layout":"agenda_list","month_layout":"month_grid","year_layout":"month_cards","week_start":"monday"})"},
        {"slot 0", CalendarMode::Week, std::nullopt, std::nullopt, std::nullopt, 0, CalendarMode::Week,
         CalendarWeekLayout::TimeColumns, "09:00", "18:00", 30,
         R"({"day_layout":"timeline","week_layout":"time_columns","month_layout":"month_grid","year_layout":"month_cards","week_start":"auto"})"},
        {"stored step of 20 kept", CalendarMode::Week, std::nullopt, std::nullopt, std::nullopt, 20, CalendarMode::Week,
         CalendarWeekLayout::TimeColumns, "09:00", "18:00", 20,
         R"({"day_layout":"timeline","week_layout":"time_columns","month_layout":"month_grid","year_layout":"month_cards","week_start":"auto"})"},
    };
    // In the compact cards row the week layout turns into agenda_list, the day, month and year
    // layouts give way to timeline, month_grid and month_cards, and sunday stays. A slot of 0
    // opens as 30, while 20 is kept as it is.
    for (const Case& c : cases) {
        CalendarViewMeta view;
        view.id = 4;
        view.name = t("Rooms");
        view.defaultMode = c.mode;
        view.settingsJson = c.settings ? std::optional<QString>(t(*c.settings)) : std::nullopt;
        view.workdayStartTime = c.start ? std::optional<QString>(t(*c.start)) : std::nullopt;
        view.workdayEndTime = c.end ? std::optional<QString>(t(*c.end)) : std::nullopt;
        view.slotMinutes = c.slot;
        const CalendarLayoutForm form(view);
        EXPECT_EQ(form.defaultMode(), c.openedMode) << c.name;
        EXPECT_EQ(form.settings().weekLayout, c.openedWeek) << c.name;
        EXPECT_EQ(form.settings().monthLayout, CalendarMonthLayout::MonthGrid) << c.name;
        EXPECT_EQ(form.settings().yearLayout, CalendarYearLayout::MonthCards) << c.name;
        EXPECT_EQ(form.startText(), t(c.openedStart)) << c.name;
        EXPECT_EQ(form.endText(), t(c.openedEnd)) << c.name;
        EXPECT_EQ(form.slotMinutes(), c.openedSlot) << c.name;

        const CalendarLayoutDraft draft = form.draft();
        // Compared as exact text, so the order of the keys counts too.
        EXPECT_EQ(draft.settings.toJsonString(), t(c.savedSettings)) << c.name;
        // Defaults shown by the form reach the view even where it stored nothing: a view without a
        // start time is written with 09:00. The name and id have to come through unchanged.
        const CalendarViewMeta written = CalendarLayoutForm::applied(view, draft);
        EXPECT_EQ(written.defaultMode, c.openedMode) << c.name;
        EXPECT_EQ(written.slotMinutes, c.openedSlot) << c.name;
        EXPECT_EQ(written.workdayStartTime, t(c.openedStart)) << c.name;
        EXPECT_EQ(written.name, view.name) << c.name;
        EXPECT_EQ(written.id, view.id) << c.name;
    }
}

// Blank text means that no time is wanted. It replaces the stored 07:00 with nullopt, neither
// keeping the old value nor falling back to the 09:00 that a view without a start opens with.
TEST(CalendarLayoutFormTest, AnEmptyTimeClearsTheStoredOne) {
    CalendarViewMeta view;
    view.workdayStartTime = t("07:00");
    view.workdayEndTime = t("19:00");
    CalendarLayoutForm form(view);
    form.setStartText(t("  "));
    // The text goes in as typed and is normalized by the time the view is written, here to 17:05.
    form.setEndText(t("17:5"));
    form.setSlotMinutes(10);
    form.setWeekStart(CalendarWeekStartMode::Monday);
    // The view passed in was set up with the old times; the edits arrive through the draft.
    const CalendarViewMeta written = CalendarLayoutForm::applied(view, form.draft());
    EXPECT_EQ(written.workdayStartTime, std::nullopt);
    EXPECT_EQ(written.workdayEndTime, t("17:05"));
    EXPECT_EQ(written.slotMinutes, 10);
    // The week start is kept inside the settings JSON, so it is parsed back instead of being read
    // from a field of the view.
    EXPECT_EQ(CalendarLayoutSettings::fromJsonString(written.settingsJson).weekStartMode,
              CalendarWeekStartMode::Monday);
}

}  // namespace
