/*
 * Drives a real toolbar widget through its inputs struct and its callback members, and checks the
 * two forms it takes: a wide one from 900 pixels and a compact one below that. Small builders make
 * the inputs, a helper struct applies them, sizes and shows the bar and runs the event loop, and
 * the tests then look up the bar's children by object name. An absent control is checked as a null
 * lookup, so the object names belong to what the tests fix. The last test leaves the widget and
 * checks the count texts with the Russian catalogue installed and then without it.
 */
#include "presentation/features/calendar/calendar_toolbar.h"

#include "presentation/features/calendar/calendar_view_texts.h"
#include "presentation/features/calendar/elided_line.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The sources are default-constructed because only their number matters to the tooltips: 2 gives
// "2 sources", and 0 leaves the list empty.
CalendarViewMeta view(qint64 id, const QString& name, int sources) {
    CalendarViewMeta v;
    v.id = id;
    v.name = name;
    for (int i = 0; i < sources; ++i) v.sources.append(CalendarSourceMeta{});
    return v;
}

// The three views have 1, 2 and 0 sources, so the tooltips meet the singular, the plural and zero.
// View 2 is selected, which is index 1 in the picker and the menu; view 3 has an empty name.
CalendarToolbarInputs inputs(CalendarDisplayMode mode, bool resources, bool on) {
    CalendarToolbarInputs in;
    in.views = {view(1, "Rooms", 1), view(2, "Staff", 2), view(3, "", 0)};
    in.selectedViewId = 2;
    in.mode = mode;
    in.resourcesAvailable = resources;
    // The switch is never on without resources, even when a caller asks for that.
    in.resourceDayOn = on && resources;
    in.rangeLabel = QStringLiteral("03.2024");
    return in;
}

// Owns one shown toolbar for the length of a scope. The inputs go in before the resize, so the
// form the tests see is the one for the final width.
struct Toolbar {
    explicit Toolbar(int width, CalendarToolbarInputs in) {
        bar.setInputs(std::move(in));
        bar.resize(width, 60);
        bar.show();
        // Posted events such as layout requests run here, before a test reads geometry or
        // children.
        QApplication::processEvents();
    }
    template <typename T>
    T* find(const char* name) const {
        // The search covers the whole subtree and gives null unless a child has both this name and
        // the type T.
        return bar.findChild<T*>(QLatin1String(name));
    }
    CalendarToolbar bar;
};

// The widths 900 and 899 fix the border from both sides with the same inputs, so the width alone
// accounts for the different form.
TEST(CalendarToolbar, WideFrom900AndCompactBelow) {
    Toolbar wide(900, inputs(CalendarDisplayMode::Week, true, false));
    EXPECT_TRUE(wide.bar.isWide());
    auto* picker = wide.find<QComboBox>("viewPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Staff"));
    EXPECT_EQ(picker->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("1 source"));
    EXPECT_EQ(picker->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("2 sources"));
    EXPECT_EQ(picker->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("0 sources"));
    // Each form must lack the other's view control: no menu button here, no combo box in the
    // compact bar.
    EXPECT_EQ(wide.find<QToolButton>("viewMenu"), nullptr);
    ASSERT_NE(wide.find<QToolButton>("mode_week"), nullptr);
    EXPECT_TRUE(wide.find<QToolButton>("mode_week")->isChecked());
    EXPECT_EQ(wide.find<QToolButton>("previous")->toolTip(), QStringLiteral("Previous period"));
    EXPECT_EQ(wide.find<QToolButton>("next")->toolTip(), QStringLiteral("Next period"));
    EXPECT_EQ(wide.find<QToolButton>("refresh")->toolTip(), QStringLiteral("Refresh"));

    Toolbar compact(899, inputs(CalendarDisplayMode::Week, true, false));
    EXPECT_FALSE(compact.bar.isWide());
    EXPECT_EQ(compact.bar.height(), CalendarToolbar::kCompactHeight);
    EXPECT_EQ(compact.find<QComboBox>("viewPicker"), nullptr);
    auto* viewMenu = compact.find<QToolButton>("viewMenu");
    ASSERT_NE(viewMenu, nullptr);
    // The width is capped, so the view's name is read from the fullText property and not from the
    // caption.
    EXPECT_LE(viewMenu->width(), 112);
    EXPECT_EQ(viewMenu->toolTip(), QStringLiteral("Calendar"));
    EXPECT_EQ(viewMenu->property("fullText").toString(), QStringLiteral("Staff"));
    ASSERT_EQ(viewMenu->menu()->actions().size(), 3);
    EXPECT_TRUE(viewMenu->menu()->actions()[1]->isChecked());
    EXPECT_EQ(viewMenu->menu()->actions()[0]->toolTip(), QStringLiteral("1 source"));
    EXPECT_EQ(compact.find<QToolButton>("modeMenu")->toolTip(), QStringLiteral("View"));

    // Resizing across the border switches the form.
    compact.bar.resize(1000, 60);
    // The form is read only after the event loop ran, so the test does not fix whether the bar
    // switches during the resize or just after it.
    QApplication::processEvents();
    EXPECT_TRUE(compact.bar.isWide());
    EXPECT_NE(compact.find<QComboBox>("viewPicker"), nullptr);
}

// The resource switch: day mode with resources only, in both forms.
TEST(CalendarToolbar, ResourceSwitchOnlyInDayModeWithResources) {
    struct Case {
        CalendarDisplayMode mode;
        bool resources;
        // Passed through inputs(), which combines it with resources: the second row asks for true,
        // but the bar gets false.
        bool on;
        // Wide form: which segment is checked ("" for no switch); compact:
        // the toggle's tooltip ("" for no toggle).
        const char* checkedSegment;
        // The tip names the state a click leads to: "Resources" while the switch is off, "Regular
        // day" while it is on.
        const char* toggleTip;
    };
    // The first two rows each break one condition, week mode with resources and day mode without
    // them; the last two meet both and differ in the state.
    const Case cases[] = {
        {CalendarDisplayMode::Week, true, true, "", ""},
        {CalendarDisplayMode::Day, false, true, "", ""},
        {CalendarDisplayMode::Day, true, false, "resource_grid", "Resources"},
        {CalendarDisplayMode::Day, true, true, "resource_columns", "Regular day"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.checkedSegment) + "/" + c.toggleTip);
        Toolbar wide(1200, inputs(c.mode, c.resources, c.on));
        auto* grid = wide.find<QToolButton>("resource_grid");
        auto* columns = wide.find<QToolButton>("resource_columns");
        // Looks at the first character, which for an empty string is the terminator and counts as
        // false.
        if (*c.checkedSegment) {
            ASSERT_NE(grid, nullptr);
            ASSERT_NE(columns, nullptr);
            EXPECT_EQ(grid->text(), QStringLiteral("Grid"));
            EXPECT_EQ(columns->text(), QStringLiteral("Resources"));
            EXPECT_TRUE(wide.find<QToolButton>(c.checkedSegment)->isChecked());
        } else {
            EXPECT_EQ(grid, nullptr);
            EXPECT_EQ(columns, nullptr);
        }
        Toolbar compact(500, inputs(c.mode, c.resources, c.on));
        auto* toggle = compact.find<QToolButton>("resourceToggle");
        if (*c.toggleTip) {
            ASSERT_NE(toggle, nullptr);
            EXPECT_EQ(toggle->toolTip(), QString::fromUtf8(c.toggleTip));
            // Starts empty, so a click that calls nothing fails the comparison below and is not
            // taken for false.
            std::optional<bool> asked;
            compact.bar.onResourceDayChanged = [&](bool on) { asked = on; };
            QTest::mouseClick(toggle, Qt::LeftButton);
            // A click asks for the opposite of the current state: with the switch off the callback
            // gets true, with it on false.
            EXPECT_EQ(asked, !c.on);
        } else {
            EXPECT_EQ(toggle, nullptr);
        }
    }
}

// One list takes the calls of all controls, so a missing, doubled or misplaced call fails the
// comparison as well as a wrong argument.
TEST(CalendarToolbar, ControlsCallTheirOperations) {
    Toolbar wide(1200, inputs(CalendarDisplayMode::Day, true, false));
    QStringList calls;
    wide.bar.onPrevious = [&] { calls << "previous"; };
    wide.bar.onNext = [&] { calls << "next"; };
    wide.bar.onRefresh = [&] { calls << "refresh"; };
    // The mode is written as its enum number, so the expected texts depend on the order of
    // CalendarDisplayMode: week is 1, month is 2.
    wide.bar.onModeChanged = [&](CalendarDisplayMode mode) { calls << QStringLiteral("mode %1").arg(int(mode)); };
    wide.bar.onResourceDayChanged = [&](bool on) { calls << QStringLiteral("resources %1").arg(on); };
    wide.bar.onViewChanged = [&](qint64 id) { calls << QStringLiteral("view %1").arg(id); };
    QTest::mouseClick(wide.find<QToolButton>("previous"), Qt::LeftButton);
    QTest::mouseClick(wide.find<QToolButton>("next"), Qt::LeftButton);
    QTest::mouseClick(wide.find<QToolButton>("refresh"), Qt::LeftButton);
    QTest::mouseClick(wide.find<QToolButton>("mode_month"), Qt::LeftButton);
    QTest::mouseClick(wide.find<QToolButton>("resource_columns"), Qt::LeftButton);
    auto* picker = wide.find<QComboBox>("viewPicker");
    // The signal is emitted directly, without opening the popup, and does not move the current
    // index by itself. Index 2 is the third view, so the bar has to turn the index into id 3 and
    // not report the selected id 2.
    emit picker->activated(2);
    EXPECT_EQ(calls, QStringList({"previous", "next", "refresh", "mode 2", "resources 1", "view 3"}));

    Toolbar compact(600, inputs(CalendarDisplayMode::Week, false, false));
    // The callbacks copied below still refer to this same list, so it is emptied first to leave
    // only the compact bar's calls.
    calls.clear();
    compact.bar.onModeChanged = wide.bar.onModeChanged;
    compact.bar.onViewChanged = wide.bar.onViewChanged;
    auto* modeMenu = compact.find<QToolButton>("modeMenu")->menu();
    // The size is asserted first because the lines below index into the list. The actions follow
    // the enum's order: index 1 reports mode 1 and index 3 reports mode 3.
    ASSERT_EQ(modeMenu->actions().size(), 4);
    EXPECT_TRUE(modeMenu->actions()[1]->isChecked());
    // The current mode chosen again still calls.
    modeMenu->actions()[1]->trigger();
    modeMenu->actions()[3]->trigger();
    compact.find<QToolButton>("viewMenu")->menu()->actions()[0]->trigger();
    EXPECT_EQ(calls, QStringList({"mode 1", "mode 3", "view 1"}));
}

// An empty name and a missing selection are different cases: view 3 shows its empty name as it is,
// while no selected view falls back to "Calendar".
TEST(CalendarToolbar, ViewNamesAndThePeriodLabelWidth) {
    CalendarToolbarInputs unnamed = inputs(CalendarDisplayMode::Year, false, false);
    unnamed.selectedViewId = 3;
    Toolbar compact(600, unnamed);
    EXPECT_EQ(compact.find<QToolButton>("viewMenu")->property("fullText").toString(), QString());
    unnamed.selectedViewId = std::nullopt;
    // New inputs on a live bar must reach the button. It is looked up again below, so the test
    // does not need the old widget to survive.
    compact.bar.setInputs(unnamed);
    EXPECT_EQ(compact.find<QToolButton>("viewMenu")->property("fullText").toString(), QStringLiteral("Calendar"));

    CalendarToolbarInputs year = inputs(CalendarDisplayMode::Year, false, false);
    year.rangeLabel = QStringLiteral("2024");
    Toolbar shortLabel(1000, year);
    // A short text gets the lower bound of 76 pixels and not its own width.
    EXPECT_EQ(shortLabel.find<ElidedLine>("rangeLabel")->width(), 76);

    CalendarToolbarInputs longer = inputs(CalendarDisplayMode::Day, false, false);
    longer.rangeLabel = QStringLiteral("31.03.2024 / 01.04.2024 22:00-06:00 +1 and a good deal more text");
    Toolbar longLabel(1000, longer);
    auto* label = longLabel.find<ElidedLine>("rangeLabel");
    // A long text stops at the upper bound of 220 pixels and ends in an ellipsis.
    EXPECT_EQ(label->width(), 220);
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();

    CalendarToolbarInputs middle = inputs(CalendarDisplayMode::Week, false, false);
    middle.rangeLabel = QStringLiteral("3/11/2024 - 3/17/2024");
    Toolbar middleLabel(1000, middle);
    // Between the bounds the width is the text's advance plus 16, so an advance of 130 would give
    // 146. It is computed because the advance depends on the font in use.
    const int expected = middleLabel.bar.fontMetrics().horizontalAdvance(middle.rangeLabel) + 16;
    // With a font that pushes the width to a bound, the check below would no longer test the
    // formula, so the test stops here.
    ASSERT_GT(expected, 76);
    ASSERT_LT(expected, 220);
    EXPECT_EQ(middleLabel.find<ElidedLine>("rangeLabel")->width(), expected);
    // The arrows stand beside the label, not over it.
    const QRect box = middleLabel.find<ElidedLine>("rangeLabel")->geometry();
    // QRect::right() is the last column inside the box: a button at 10 with width 30 ends at 39,
    // and a label touching it starts at 40.
    EXPECT_LE(middleLabel.find<QToolButton>("previous")->geometry().right(), box.left());
    EXPECT_GE(middleLabel.find<QToolButton>("next")->geometry().left(), box.right());
    EXPECT_GE(middleLabel.find<QWidget>("modeBlock")->geometry().left(),
              middleLabel.find<QToolButton>("next")->geometry().right());
}

// The sources count takes the noun's plural form (Russian by the
// catalogue, English "1 source" and "n sources"); the events count keeps
// one word whatever the count.
TEST(CalendarToolbar, CountsInEnglishAndRussian) {
    // The numbers cover the exceptions: a last digit of 1 takes the first form but 11 and 111 do
    // not, and 2 to 4 take the second but 12, 14 and 112 do not. Zero goes with the third.
    const std::pair<int, const char*> russian[] = {
        {1, "источник"},    {21, "источник"},   {101, "источник"},  {2, "источника"},    {3, "источника"},
        {4, "источника"},   {22, "источника"},  {104, "источника"}, {0, "источников"},   {5, "источников"},
        {11, "источников"}, {12, "источников"}, {14, "источников"}, {111, "источников"}, {112, "источников"},
    };
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&translator);
    for (const auto& [n, word] : russian) {
        EXPECT_EQ(CalendarViewTexts::sourcesCount(n), QStringLiteral("%1 ").arg(n) + QString::fromUtf8(word)) << n;
        EXPECT_EQ(CalendarViewTexts::eventCount(n), QStringLiteral("%1 событий").arg(n)) << n;
    }
    // An installed translator works for the whole application, so it must go before the English
    // checks and later tests. The loop uses EXPECT, which does not return, so a failed row still
    // reaches this line.
    QCoreApplication::removeTranslator(&translator);
    // 21 is plural here, although it takes the singular form in Russian.
    const std::pair<int, const char*> english[] = {
        {1, "1 source"}, {0, "0 sources"}, {2, "2 sources"}, {21, "21 sources"}};
    for (const auto& [n, text] : english) EXPECT_EQ(CalendarViewTexts::sourcesCount(n), QLatin1String(text)) << n;
    EXPECT_EQ(CalendarViewTexts::eventCount(1), QStringLiteral("1 events"));
    EXPECT_EQ(CalendarViewTexts::eventCount(3), QStringLiteral("3 events"));
}

}  // namespace
