// A formula that computes for ever, met by the calendar: its budget stops
// it once per load of the screen. The reads of the same load after it (the
// calendar reloaded when the grid's rows arrive, another source over the
// same table) read it as empty, and a formula the grid met stopped first is
// not evaluated by the calendar at all.
#include "application/calendar/calendar_event_repo.h"

#include "calendar_test_registry.h"
#include "core/utils/date_helpers.h"
#include "data/repositories/stopped_formulas.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/stored_sql_stopped.h"
#include "support/db_test_support.h"
#include "support/endless_formula.h"
#include "support/ticking_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace calendar_test;

class CalendarStoppedFormulaTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(
            "CREATE TABLE visits (id INTEGER PRIMARY KEY, title TEXT, starts_at);"
            "INSERT INTO visits VALUES (1, 'Tea', '2024-03-12 10:00:00'), (2, 'Cake', '2024-03-13 11:00:00');");
        EntityMeta visits = entity(QStringLiteral("visits"),
                                   {field(QStringLiteral("title")), field(QStringLiteral("starts_at"), FieldType::Datetime),
                                    field(QStringLiteral("endless"), FieldType::Int)});
        visits.formulas.insert(QStringLiteral("endless"), FormulaMeta{kEndlessFormula, std::nullopt, std::nullopt});
        m_registry.insert(QStringLiteral("visits"), visits);
        m_before = SqliteConnection::setStoredSqlClock(&m_clock);
    }
    void TearDown() override {
        SqliteConnection::setStoredSqlClock(m_before);
        EncryptedDbTest::TearDown();
    }

    // Two sources over the table, each showing the formula on its cards.
    static CalendarViewMeta view() {
        CalendarViewMeta v;
        v.id = 1;
        v.name = QStringLiteral("v");
        for (const qint64 id : {1, 2}) {
            CalendarSourceMeta s;
            s.id = id;
            s.entityKey = QStringLiteral("visits");
            s.startField = QStringLiteral("starts_at");
            s.titleTemplate = QStringLiteral("{{title}} {{endless}}");
            v.sources.append(s);
        }
        return v;
    }
    // One load of the events of March 2024 with `stopped`; the clock's
    // readings it took, and whether a budget stopped it.
    struct Load {
        qint64 readings = 0;
        bool stopped = false;
        QList<CalendarEventProjection> events;
    };
    Load load(const std::shared_ptr<StoppedFormulas>& stopped) {
        CalendarEventRepo repo(exec(), m_registry);
        CalendarEventRepo::LoadOptions options;
        options.stoppedFormulas = stopped;
        const CalendarRange march{*parseDateFlexible(QStringLiteral("2024-03-01")),
                                  *parseDateFlexible(QStringLiteral("2024-04-01"))};
        Load out;
        const qint64 before = m_clock.readings();
        try {
            out.events = repo.loadEvents(QStringLiteral("en"), march, view(), options).events;
        } catch (const StoredSqlStopped&) {
            out.stopped = true;
        }
        out.readings = m_clock.readings() - before;
        return out;
    }

    MetaRegistry m_registry;
    TickingClock m_clock;
    TimerClock* m_before = nullptr;
};

}  // namespace

TEST_F(CalendarStoppedFormulaTest, AFormulaStoppedInALoadIsReadAsEmptyForTheRestOfIt) {
    const auto record = std::make_shared<StoppedFormulas>();
    const Load first = load(record);
    EXPECT_TRUE(first.stopped);
    EXPECT_GE(first.readings, kClockReadingsOfOneStop) << "the first read was stopped by its budget";
    EXPECT_LT(first.readings, 2 * kClockReadingsOfOneStop) << "one budget for the load";
    EXPECT_TRUE(record->contains(m_registry[QStringLiteral("visits")], QStringLiteral("endless")));

    // The calendar read again in the same load (the grid's rows arrived):
    // both sources' events, the formula empty, no budget spent.
    const Load again = load(record);
    EXPECT_FALSE(again.stopped);
    EXPECT_LT(again.readings, kClockReadingsOfOneStop / 2);
    ASSERT_EQ(again.events.size(), 4);
    for (const CalendarEventProjection& event : again.events)
        EXPECT_TRUE(event.title.startsWith(QStringLiteral("Tea")) || event.title.startsWith(QStringLiteral("Cake")))
            << qPrintable(event.title);

    // A new load asks for the formula again, once.
    const Load next = load(std::make_shared<StoppedFormulas>());
    EXPECT_TRUE(next.stopped);
    EXPECT_GE(next.readings, kClockReadingsOfOneStop);
    EXPECT_LT(next.readings, 2 * kClockReadingsOfOneStop);
}

TEST_F(CalendarStoppedFormulaTest, AFormulaTheGridMetStoppedCostsTheCalendarNothing) {
    const auto record = std::make_shared<StoppedFormulas>();
    // What the grid's read of the same load noted.
    record->note(m_registry[QStringLiteral("visits")], {QStringLiteral("endless")});
    const Load shown = load(record);
    EXPECT_FALSE(shown.stopped);
    EXPECT_LT(shown.readings, kClockReadingsOfOneStop / 2);
    EXPECT_EQ(shown.events.size(), 4);
}
