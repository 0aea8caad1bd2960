#include "presentation/features/calendar/calendar_with_all_day_events.h"
#include "presentation/features/calendar/event_card_list.h"
#include "presentation/features/calendar/standalone_event_list.h"
#include "presentation/features/calendar/week_list.h"
#include "presentation/features/calendar/year_overview.h"

#include "calendar_view_data.h"
#include "calendar_view_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class YearAndListsTest : public ::testing::Test {
protected:
    // Russian dates and 24-hour times, without the Russian catalogue.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian)); }
    void TearDown() override { QLocale::setDefault(m_locale); }

    static QStringList titlesOf(const EventCardList* list) {
        QStringList out;
        if (!list) return out;
        for (int row = 0; row < list->count(); ++row) out << list->model()->index(row, 0).data().toString();
        return out;
    }

    ScopedLocalZone m_zone{"Europe/Berlin"};
    QLocale m_locale;
    const DateTimeValue m_now = localAt(2024, 3, 13, 10);
};

TEST_F(YearAndListsTest, YearCardsColumnsCountsAndTaps) {
    EXPECT_EQ(YearOverview::columnCount(544), 2);
    EXPECT_EQ(YearOverview::columnCount(545), 3);
    EXPECT_EQ(YearOverview::columnCount(100), 1);

    const QList<CalendarEventProjection> events = {
        eventAt(localAt(2023, 12, 31, 10), localAt(2024, 1, 2, 10), "old year"),
        eventAt(localAt(2024, 3, 1, 10), localAt(2024, 3, 1, 11), "march"),
        eventAt(localAt(2024, 12, 28, 10), localAt(2025, 1, 3, 10), "over new year"),
    };
    QList<DateTimeValue> opened;
    CalendarViewCallbacks callbacks;
    callbacks.onOpenMonth = [&](const DateTimeValue& month) { opened << month; };
    YearOverview year(2024, viewData(events, plainView()), callbacks, m_now);
    // The grid is the width less its margins of 12.
    year.resize(544 + 24, 2000);
    year.show();
    QApplication::processEvents();
    EXPECT_EQ(year.columns(), 2);
    EXPECT_DOUBLE_EQ(year.cardRect(1).width(), (544 - 12) / 2.0);
    EXPECT_DOUBLE_EQ(year.cardRect(3).height(), 112);
    year.resize(545 + 24, 2000);
    QApplication::processEvents();
    EXPECT_EQ(year.columns(), 3);

    EXPECT_EQ(year.countFor(12), 1);
    EXPECT_EQ(year.countFor(1), 0);
    EXPECT_EQ(year.countFor(3), 1);
    for (int month = 1; month <= 12; ++month) EXPECT_EQ(year.isCurrentMonth(month), month == 3) << month;
    YearOverview lastYear(2023, viewData(events, plainView()), callbacks, m_now);
    for (int month = 1; month <= 12; ++month) EXPECT_FALSE(lastYear.isCurrentMonth(month)) << month;

    QTest::mouseClick(year.grid(), Qt::LeftButton, {}, year.cardRect(5).center().toPoint());
    EXPECT_EQ(opened, QList<DateTimeValue>({localAt(2024, 5, 1)}));
}

// Each day card holds the events overlapping its operational day.
TEST_F(YearAndListsTest, WeekListCardsFollowTheOperationalDay) {
    struct Case {
        const char* name;
        std::optional<CalendarViewMeta> view;
        QList<CalendarEventProjection> events;
        // The titles on the cards of Tuesday 5 and Wednesday 6 March.
        QStringList fifth;
        QStringList sixth;
        QString fifthHeader;
        DateTimeValue fifthCreate;
    };
    const Case cases[] = {
        {"09:00-18:00",
         plainView(),
         {eventAt(localAt(2024, 3, 5, 8), localAt(2024, 3, 5, 10), "morning"),
          eventAt(localAt(2024, 3, 5, 18), localAt(2024, 3, 5, 19), "touching the end"),
          eventAt(localAt(2024, 3, 5, 19), localAt(2024, 3, 5, 20), "evening")},
         {"morning"},
         {},
         "05.03.2024",
         localAt(2024, 3, 5, 9)},
        {"22:00-06:00",
         plainView("22:00", "06:00"),
         {eventAt(localAt(2024, 3, 6, 1), localAt(2024, 3, 6, 2), "one at night"),
          eventAt(localAt(2024, 3, 6, 12), localAt(2024, 3, 6, 13), "noon")},
         {"one at night"},
         {},
         "05/06.03.2024 22:00-06:00 +1",
         localAt(2024, 3, 5, 22)},
        {"no view",
         std::nullopt,
         {eventAt(localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 10), "nine"),
          eventAt(localAt(2024, 3, 6, 17), localAt(2024, 3, 6, 19), "late")},
         {"nine"},
         {"late"},
         "05.03.2024",
         DateTimeValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<DateTimeValue> created;
        QList<DateTimeValue> openedDays;
        CalendarViewCallbacks callbacks;
        callbacks.onCreateAt = [&](const CalendarViewMeta*, const DateTimeValue& at, const std::optional<SqlValue>&) {
            created << at;
        };
        callbacks.onOpenDay = [&](const DateTimeValue& day) { openedDays << day; };
        const MetaRegistry registry;
        WeekList week(localAt(2024, 3, 4, 9), c.events, c.view ? &*c.view : nullptr, &registry, callbacks, m_now);
        week.resize(600, 900);
        week.show();
        QApplication::processEvents();
        ASSERT_EQ(week.cards().size(), 7);
        const WeekList::DayCard& fifth = week.cards()[1];
        const WeekList::DayCard& sixth = week.cards()[2];
        EXPECT_EQ(titlesOf(fifth.events), c.fifth);
        EXPECT_EQ(titlesOf(sixth.events), c.sixth);
        if (c.sixth.isEmpty()) {
            ASSERT_NE(sixth.empty, nullptr);
            EXPECT_EQ(sixth.empty->text(), QStringLiteral("No events"));
        }
        EXPECT_EQ(static_cast<QPushButton*>(fifth.header)->text(), c.fifthHeader);
        QTest::mouseClick(static_cast<QPushButton*>(fifth.header), Qt::LeftButton);
        EXPECT_EQ(openedDays, QList<DateTimeValue>({localAt(2024, 3, 5)}));
        if (c.view) {
            ASSERT_NE(fifth.add, nullptr);
            QTest::mouseClick(fifth.add, Qt::LeftButton);
            EXPECT_EQ(created, QList<DateTimeValue>({c.fifthCreate}));
        } else {
            for (const WeekList::DayCard& day : week.cards()) EXPECT_EQ(day.add, nullptr);
        }
        // The card lists do not scroll: each is as high as its cards.
        if (fifth.events) {
            EXPECT_EQ(fifth.events->height(), fifth.events->contentHeight(fifth.events->width()));
        }
    }
}

TEST_F(YearAndListsTest, AllDayStripIsAsHighAsItsCardsUpTo154) {
    // The child may be lower than the space: a grid with little to show.
    const auto strip = [&](int count, int childMaximum = QWIDGETSIZE_MAX) {
        QList<CalendarEventProjection> events;
        for (int i = 0; i < count; ++i)
            events << eventAt(localAt(2024, 3, 5), localAt(2024, 3, 6), QStringLiteral("all day %1").arg(i), i, true);
        auto* child = new QWidget;
        child->setMaximumHeight(childMaximum);
        auto widget = std::make_unique<CalendarWithAllDayEvents>(events, nullptr, child, [this] { return m_now; });
        widget->resize(700, 600);
        widget->show();
        QApplication::processEvents();
        return widget;
    };
    auto none = strip(0);
    EXPECT_EQ(none->strip(), nullptr);
    EXPECT_EQ(none->child()->height(), 600);

    auto one = strip(1, 200);
    ASSERT_NE(one->strip(), nullptr);
    const int oneCard = one->stripList()->contentHeight(one->stripList()->width());
    EXPECT_EQ(one->strip()->height(), oneCard + 1);
    EXPECT_EQ(one->stripList()->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(one->strip()->height(), CalendarWithAllDayEvents::kMaxStripHeight);
    EXPECT_EQ(one->child()->height(), 200);
    EXPECT_EQ(strip(1)->child()->height(), 600 - one->strip()->height());

    auto many = strip(12);
    EXPECT_EQ(many->strip()->height(), CalendarWithAllDayEvents::kMaxStripHeight);
    EXPECT_GT(many->stripList()->verticalScrollBar()->maximum(), 0);

    // A click on a card opens its record.
    std::optional<qint64> tapped;
    many->onRecordTap = [&](const QString&, const SqlValue& id) { tapped = id.toInteger(); };
    QTest::mouseClick(many->stripList()->viewport(), Qt::LeftButton, {}, many->stripList()->cardRect(1).center());
    EXPECT_EQ(tapped, 1);
}

// The week list and the all-day strip take another week's events in place.
TEST_F(YearAndListsTest, WeekListAndStripTakeAnotherWeekInPlace) {
    QList<DateTimeValue> openedDays;
    CalendarViewCallbacks callbacks;
    callbacks.onOpenDay = [&](const DateTimeValue& day) { openedDays << day; };
    const MetaRegistry registry;
    const CalendarViewMeta view = plainView();
    WeekList week(localAt(2024, 3, 4, 9), {eventAt(localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 10), "fifth")}, &view,
                  &registry, callbacks, m_now);
    week.resize(600, 900);
    week.show();
    QApplication::processEvents();
    QWidget* const firstCard = week.cards()[0].card;
    EXPECT_EQ(titlesOf(week.cards()[1].events), QStringList({"fifth"}));
    ASSERT_NE(week.cards()[1].add, nullptr);

    week.setData(localAt(2024, 3, 11, 9), {eventAt(localAt(2024, 3, 13, 9), localAt(2024, 3, 13, 10), "thirteenth")},
                 nullptr, &registry, m_now);
    QApplication::processEvents();
    EXPECT_EQ(week.cards()[0].card, firstCard);
    EXPECT_EQ(week.cards()[0].day, localAt(2024, 3, 11));
    EXPECT_EQ(static_cast<QPushButton*>(week.cards()[1].header)->text(), QStringLiteral("12.03.2024"));
    EXPECT_EQ(week.cards()[1].events, nullptr);
    ASSERT_NE(week.cards()[1].empty, nullptr);
    EXPECT_TRUE(week.cards()[1].empty->isVisible());
    EXPECT_EQ(titlesOf(week.cards()[2].events), QStringList({"thirteenth"}));
    EXPECT_EQ(week.cards()[2].events->height(),
              week.cards()[2].events->contentHeight(week.cards()[2].events->width()));
    for (const WeekList::DayCard& day : week.cards()) EXPECT_EQ(day.add, nullptr);
    QTest::mouseClick(static_cast<QPushButton*>(week.cards()[1].header), Qt::LeftButton);
    EXPECT_EQ(openedDays, QList<DateTimeValue>({localAt(2024, 3, 12)}));

    auto* child = new QWidget;
    CalendarWithAllDayEvents strip({eventAt(localAt(2024, 3, 5), localAt(2024, 3, 6), "all day", 1, true)}, nullptr,
                                   child, [this] { return m_now; });
    strip.resize(700, 600);
    strip.show();
    QApplication::processEvents();
    ASSERT_NE(strip.strip(), nullptr);
    strip.setAllDayEvents({}, nullptr, [this] { return m_now; });
    QApplication::processEvents();
    EXPECT_EQ(strip.strip(), nullptr);
    EXPECT_EQ(strip.stripList(), nullptr);
    EXPECT_EQ(child->height(), 600);
    QList<CalendarEventProjection> three;
    for (int i = 0; i < 3; ++i)
        three << eventAt(localAt(2024, 3, 12), localAt(2024, 3, 13), QStringLiteral("day %1").arg(i), i, true);
    strip.setAllDayEvents(three, nullptr, [this] { return m_now; });
    QApplication::processEvents();
    ASSERT_NE(strip.strip(), nullptr);
    EXPECT_EQ(strip.stripList()->count(), 3);
    EXPECT_EQ(strip.strip()->height(),
              std::min(CalendarWithAllDayEvents::kMaxStripHeight,
                       strip.stripList()->contentHeight(strip.stripList()->width()) + 1));
    EXPECT_EQ(child->height(), 600 - strip.strip()->height());
}

// Full cards take the light or dark scheme of the surface they stand on.
TEST_F(YearAndListsTest, EventCardsFollowTheLightOrDarkSurface) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget surface;
        QPalette palette = surface.palette();
        palette.setColor(QPalette::Window, dark ? QColor(24, 24, 28) : QColor(250, 250, 250));
        palette.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
        palette.setColor(QPalette::Base, dark ? QColor(30, 30, 34) : QColor(255, 255, 255));
        surface.setPalette(palette);
        auto* list = new StandaloneEventList(&surface);
        list->setClock([this] { return m_now; });
        list->setEvents({eventAt(localAt(2024, 3, 20, 9), localAt(2024, 3, 20, 10), "later")}, nullptr);
        list->resize(400, 300);
        surface.resize(400, 300);
        surface.show();
        QApplication::processEvents();
        const QRect card = list->cardRect(0);
        ASSERT_TRUE(card.isValid());
        const QImage shot = list->viewport()->grab().toImage();
        const QColor fill = shot.pixelColor(card.right() - 12, card.center().y());
        EXPECT_EQ(fill.lightness() < 128, dark) << fill.name().toStdString();
    }
}

}  // namespace
