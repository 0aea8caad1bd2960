// The week grid of the browser's calendar as the program shows it: the host
// window, the app library loaded from data/app.so and a real encrypted
// database in a temporary home. After each way a user brings the week back
// (a record form closed over it, the table shown and the calendar again,
// Refresh, another week and back, the month and back) the visit's tile is
// painted with its text, as a grid laying its texts out afresh paints it.
#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/db/db_file_name_claim.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/program_start.h"
#include "support/wait_guard.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// The week grid's fixed measures: the time column, the slot pitch, and the
// 09:00 start of the default operational day in 30-minute slots.
constexpr int kTimeColumn = 76;
constexpr int kSlotPitch = 84;
// The visit starts at 10:00: two slots below the grid's top.
constexpr int kVisitTop = 2 * kSlotPitch;

class CalendarTilesProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        m_program.enterHome();
        if (HasFatalFailure()) return;
        const QString dbPath = createClinic(m_program.databases());
        ASSERT_FALSE(dbPath.isEmpty());
        m_program.open(QStringLiteral("Clinic"), dbPath);
        if (HasFatalFailure()) return;
        m_window = m_program.window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown<QAbstractButton>(QStringLiteral("centerViewCalendar")); },
                                    kWaitGuardMs))
            << "the clinic did not open";
    }
    void TearDown() override { m_program.close(); }

    // "Clinic": visits with one today from 10:00 to 11:00, and a calendar
    // of them whose week is a grid of time columns.
    static QString createClinic(const QString& folder) {
        builder::NewDbWork made = builder::NewDbWork::run(folder, QStringLiteral("Clinic"));
        if (made.error) return {};
        // Listed by the test itself when it starts the program.
        made.claim->keep();
        {
            Sqlite3Executor exec(*made.db);
            SyncLogStore(exec).ensureSchema();
            BuilderRepo repo(exec);
            addVisits(exec, repo, CalendarWeekLayout::TimeColumns);
        }
        made.db->dispose();
        return made.path;
    }

    // The visible widget of the class with the object name.
    template <typename T = QWidget>
    T* shown(const QString& objectName) const {
        for (T* w : m_window->findChildren<T*>(objectName))
            if (w->isVisible()) return w;
        return nullptr;
    }
    void click(QWidget* widget, QPoint at = {}) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }
    void clickShown(const QString& objectName) {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown<QAbstractButton>(objectName)) != nullptr; }, kWaitGuardMs))
            << objectName.toStdString();
        click(button);
    }
    // Day, week or month, from the toolbar's segments or, when the toolbar
    // is narrow, from its mode menu.
    void chooseMode(const QString& objectName) {
        QAbstractButton* segment = nullptr;
        QToolButton* menuButton = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                segment = shown<QAbstractButton>(objectName);
                menuButton = shown<QToolButton>(QStringLiteral("modeMenu"));
                return segment || (menuButton && menuButton->menu());
            },
            kWaitGuardMs))
            << objectName.toStdString();
        if (segment) return click(segment);
        QAction* action = menuButton->menu()->findChild<QAction*>(objectName);
        ASSERT_TRUE(action) << objectName.toStdString();
        action->trigger();
    }

    // The main part of the week grid shown now.
    QWidget* weekMain() const { return shown(QStringLiteral("timeGridMain")); }

    // The painted week, once the same picture has come three times in a row
    // (the calendar builds the week again when a later load ends).
    QImage settledWeek() {
        QImage last;
        int same = 0;
        const bool settled = QTest::qWaitFor(
            [&] {
                QWidget* main = weekMain();
                if (!main) {
                    same = 0;
                    return false;
                }
                const QImage now = main->grab().toImage();
                same = now == last ? same + 1 : 0;
                last = now;
                if (same < 2) QTest::qWait(150);
                return same >= 2;
            },
            kWaitGuardMs);
        EXPECT_TRUE(settled) << "the week did not settle";
        return settled ? last : QImage();
    }

    // The columns whose band below the 10:00 row's top carries ink: lines
    // of text on the tile's plain fill. A cell without a tile, and a tile
    // painted without its text, are one colour there.
    static QList<int> columnsWithText(const QImage& image) {
        QList<int> found;
        const double columnWidth = (image.deviceIndependentSize().width() - kTimeColumn) / 7.0;
        const qreal ratio = image.devicePixelRatio();
        for (int column = 0; column < 7; ++column) {
            const QRect band(int(kTimeColumn + column * columnWidth + 14) * ratio, (kVisitTop + 10) * ratio,
                             int(columnWidth - 50) * ratio, 34 * ratio);
            QHash<QRgb, int> counts;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x) ++counts[image.pixel(x, y)];
            QRgb ground = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > counts.value(ground)) ground = it.key();
            int ink = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                const int distance = std::abs(qRed(it.key()) - qRed(ground)) +
                                     std::abs(qGreen(it.key()) - qGreen(ground)) +
                                     std::abs(qBlue(it.key()) - qBlue(ground));
                if (distance > 120) ink += it.value();
            }
            if (ink >= 20) found << column;
        }
        return found;
    }

    ProgramStart m_program;
    HostWindow* m_window = nullptr;
};

// A way back to the week, run on the painted week with the tile's column.
struct WayBack {
    const char* name;
    std::function<void(CalendarTilesProgramTest&, QWidget* main, int column)> run;
};
void PrintTo(const WayBack& way, std::ostream* out) { *out << way.name; }

const WayBack kWaysBack[] = {
    {"FormClosedOverTheWeek",
     [](CalendarTilesProgramTest& t, QWidget* main, int column) {
         const double columnWidth = (main->width() - kTimeColumn) / 7.0;
         t.click(main, QPoint(int(kTimeColumn + (column + 0.5) * columnWidth), kVisitTop + 30));
         QLineEdit* title = nullptr;
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
                 title = t.shown<QLineEdit>(QStringLiteral("editor:title"));
                 return title && title->text() == QLatin1String("Dentist");
             },
             kWaitGuardMs))
             << "the tile opened no form";
         t.clickShown(QStringLiteral("detailPanelClose"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return !t.shown(QStringLiteral("detailPanel")); }, kWaitGuardMs));
     }},
    {"TableAndCalendarAgainTwice",
     [](CalendarTilesProgramTest& t, QWidget*, int) {
         for (int i = 0; i < 2; ++i) {
             t.clickShown(QStringLiteral("centerViewTable"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !t.weekMain(); }, kWaitGuardMs));
             t.clickShown(QStringLiteral("centerViewCalendar"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return t.weekMain(); }, kWaitGuardMs));
         }
     }},
    {"Refresh", [](CalendarTilesProgramTest& t, QWidget*, int) { t.clickShown(QStringLiteral("refresh")); }},
    {"WeekBeforeAndBack",
     [](CalendarTilesProgramTest& t, QWidget*, int) {
         t.clickShown(QStringLiteral("previous"));
         (void)t.settledWeek();
         t.clickShown(QStringLiteral("next"));
     }},
    {"MonthAndBack",
     [](CalendarTilesProgramTest& t, QWidget*, int) {
         t.chooseMode(QStringLiteral("mode_month"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return !t.weekMain(); }, kWaitGuardMs));
         t.chooseMode(QStringLiteral("mode_week"));
     }},
};

class WeekTilesAfterAWayBack : public CalendarTilesProgramTest, public ::testing::WithParamInterface<WayBack> {};

// The way back taken twice, each time after a reload of the same events,
// then the week as painted: the visit's tile
// carries its text, and the picture is the one the grid paints once it has
// laid every text out again.
TEST_P(WeekTilesAfterAWayBack, KeepTheirText) {
    clickShown(QStringLiteral("centerViewCalendar"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The week loaded again with the same events, as a later load brings
        // them: the tiles paint the texts carried over from the load before.
        clickShown(QStringLiteral("refresh"));
        // The week as painted before: the visit's tile, with its text, in
        // today's column.
        const QImage before = settledWeek();
        ASSERT_FALSE(before.isNull());
        const QList<int> columns = columnsWithText(before);
        ASSERT_EQ(columns.size(), 1) << "the visit's tile is not painted with its text before";
        GetParam().run(*this, weekMain(), columns.first());
        if (HasFatalFailure()) return;

        const QImage after = settledWeek();
        ASSERT_FALSE(after.isNull());
        ASSERT_EQ(columnsWithText(after), columns) << "the visit's tile lost its text";
        // Every text laid out again, as a grid made afresh lays it out.
        QWidget* main = weekMain();
        ASSERT_TRUE(main);
        QEvent restyled(QEvent::StyleChange);
        QApplication::sendEvent(main, &restyled);
        ASSERT_EQ(after, main->grab().toImage()) << "the week is not painted as its texts laid out afresh are";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, WeekTilesAfterAWayBack, ::testing::ValuesIn(kWaysBack),
                         [](const ::testing::TestParamInfo<WayBack>& info) { return std::string(info.param.name); });

}  // namespace
