/*
 * Shows the page the way the program does and in all its looks. One test drives the real router
 * over an AppState: it hands over the fixture's session, goes to the page's address, checks what
 * was loaded and clicks the way back. The other walks through languages, themes and two window
 * sizes, checks that no text is cut and saves pictures, then does the same with the page's
 * dialogs. Both start from the two calendars that fill() stores.
 */
#include "calendar_builder_fixture.h"

#include "app/app_router.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "presentation/features/calendar_builder/calendar_dialog_frame.h"
#include "presentation/features/calendar_builder/calendar_view_list.h"
#include "presentation/features/calendar_builder/layout_dialog.h"
#include "presentation/features/calendar_builder/source_dialog.h"
#include "presentation/features/calendar_builder/text_prompt_dialog.h"
#include "support/screen_look.h"
#include "support/utf8_text.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Views are listed by name, so after fill() the empty calendar is at index 0 and Rooms at index 1,
// which the tests rely on. Rooms has a source with all its optional fields named and one whose
// table does not exist; that one is shown under its bare key, gone_table.
class CalendarBuilderLookTest : public CalendarBuilderFixture {
protected:
    void fill() {
        CalendarRepo calendars = repo();
        calendars.createCalendarView(t("Empty calendar with a rather long name for its row"));
        const qint64 rooms = calendars.createCalendarView(t("Rooms"));
        CalendarSourceMeta full = source();
        full.endField = t("ends");
        full.durationField = t("minutes");
        full.statusField = t("done");
        addSource(rooms, full);
        addSource(rooms, source(t("gone_table")));
    }
};

// The program's router, as main builds it over the app's state, shows the
// page over the open database; its back button leads to the builder.
TEST_F(CalendarBuilderLookTest, TheAppRouterShowsThePage) {
    fill();
    MemoryPreferenceStore prefs;
    AppState::Options options;
    // The framed pages check for updates: at a closed local port.
    options.update.feeds.euFeedUrl = QUrl(t("http://127.0.0.1:9/feed.json"));
    options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
    AppState state(prefs, options);
    RouterView view(state.appRouter());
    view.resize(1100, 700);
    view.show();
    state.dbSession().set(m_sessions.value());
    state.builderEnabled().setEnabled(true);
    state.appRouter().go(t("/builder/calendars"));
    // This page lives in the router's view and m_page stays null, so settleIndexes() would return
    // at once; the loop below waits for this page's builds instead.
    auto* page = view.findChild<CalendarBuilderPage*>();
    ASSERT_TRUE(page);
    settle();
    // The first load builds the indexes of the sources on another thread.
    for (int i = 0; i < 5000 && page->controller().buildingIndexes(); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    settle();
    EXPECT_EQ(page->controller().views().size(), 2);
    EXPECT_EQ(page->controller().selectedView()->name, t("Empty calendar with a rather long name for its row"));
    page->controller().selectView(page->controller().views().at(1).id);
    QStringList titles;
    for (QLabel* label : page->findChildren<QLabel*>(t("calendarSourceTitle"))) titles << label->text();
    EXPECT_EQ(titles, (QStringList{t("Visits"), t("gone_table")}));
    QToolButton* back = nullptr;
    // More than one button may carry this name, so the visible one is taken, the one a user could
    // click.
    for (QToolButton* button : page->findChildren<QToolButton*>(t("calendarBuilderBack")))
        if (button->isVisible()) back = button;
    ASSERT_TRUE(back);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(state.appRouter().location().path(), t("/builder"));
    // The state was given the fixture's own session; it is taken back while view and state still
    // exist, before TearDown() disposes of the database.
    state.dbSession().set(nullptr);
}

// The page wide and at the window's minimum size, and its dialogs, in both
// languages and themes: nothing cut; the pictures go to
// BRELLOQUIN_RENDER_DIR when it is set.
TEST_F(CalendarBuilderLookTest, NothingIsCutInAnyLook) {
    fill();
    forEachScreenLook([&](const ScreenLook& look) {
        // The page turns narrow below 720, so 1100 shows the side panel and 460 the narrow bar.
        for (const auto& [width, height] : {std::pair{1100, 700}, std::pair{460, 620}}) {
            CalendarBuilderPage& page = showPage(width, height);
            page.controller().selectView(page.controller().views().at(1).id);
            settle();
            const std::string label = "calendar_builder_" + std::to_string(width) + "_" + look.name();
            expectNothingCut(m_window.get(), label);
            saveRender(m_window.get(), QString::fromStdString(label));
            // The Russian wording is checked at 1100 only. Row 0 is the calendar without sources,
            // hence 0 sources and the default step of 30 minutes.
            if (look.russian && width > 700) {
                auto* list = find<CalendarViewList>("calendarViewList");
                EXPECT_EQ(list->itemWidget(list->item(0))->findChild<QLabel*>(t("calendarViewSummary"))->text(),
                          t("0 источн., шаг 30 мин."));
                EXPECT_EQ(find<QLabel>("calendarBuilderTitle")->text(), t("Календари"));
            }
        }
        QWidget host;
        host.resize(460, 620);
        host.show();
        CalendarViewMeta view = m_page->controller().views().at(1);
        // Declared after host on purpose: locals die in reverse order, so the dialogs are deleted
        // before their parent. The other way round, host would delete them as its children and the
        // unique_ptrs would delete them again.
        std::vector<std::pair<std::string, std::unique_ptr<QDialog>>> dialogs;
        dialogs.emplace_back("prompt",
                             std::make_unique<TextPromptDialog>(t("New calendar"), t("Name"), t("Calendar"), &host));
        dialogs.emplace_back("layout", std::make_unique<LayoutDialog>(view, &host));
        dialogs.emplace_back("source_new",
                             std::make_unique<SourceDialog>(m_page->controller().registry(), std::nullopt, &host));
        dialogs.emplace_back("source_edit", std::make_unique<SourceDialog>(m_page->controller().registry(),
                                                                           view.sources.front(), &host));
        for (auto& [name, dialog] : dialogs) {
            dialog->show();
            // The smallest size the dialog's layout asks for is where a text would be cut first.
            dialog->resize(dialog->minimumSizeHint());
            QApplication::processEvents();
            const std::string label = "calendar_dialog_" + name + "_" + look.name();
            expectNothingCut(dialog.get(), label);
            saveRender(dialog.get(), QString::fromStdString(label));
        }
    });
}

}  // namespace
