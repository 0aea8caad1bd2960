/*
 * Exercises navigation from the requested path to the page on screen. The fixture builds a whole
 * AppState over an in-memory store, and tests change the session, the builder switch or the path,
 * then read the location the router settled on. Unlike a single redirect decision, this covers
 * chains of redirects, the reaction to a session change and the limit that stops endless loops.
 * The last test attaches a RouterView and follows the creation, reuse and deletion of pages.
 */
#include "app/app_router.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "core/prefs/memory_preference_store.h"
#include "presentation/features/shell/shell_page.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The route's own page: inside the frame on framed routes.
QWidget* shownPage(const RouterView& view) {
    // On a route without a frame the cast gives null and the page itself is returned, which may
    // also be null.
    if (auto* frame = qobject_cast<ShellPage*>(view.page())) return frame->child();
    return view.page();
}

class AppRouterTest : public ::testing::Test {
protected:
    AppRouter& router() { return m_state.appRouter(); }
    QString location() { return router().location().toString(); }
    // Setting a non-null session is enough for the redirect to treat a database as open.
    void openDatabase() {
        m_state.dbSession().set(std::make_shared<DbSession>(QStringLiteral("/tmp/a.bq"), 1, nullptr));
    }

    // Declared before m_state, which is constructed with it: members are built in this order and
    // destroyed in reverse, so the store outlives the state.
    MemoryPreferenceStore m_prefs;
    AppState m_state{m_prefs};
};

TEST_F(AppRouterTest, StartsAtTheCatalogue) { EXPECT_EQ(location(), QStringLiteral("/db")); }

TEST_F(AppRouterTest, NavigationRunsTheRedirectAndKeepsTheQuery) {
    router().go(QStringLiteral("/templates"));
    EXPECT_EQ(location(), QStringLiteral("/templates"));
    router().go(QStringLiteral("/builder/calendars"));
    // No database is open yet, so a builder page leads back to the catalogue.
    EXPECT_EQ(location(), QStringLiteral("/db"));
    // The creation request needs builder mode: without it, /entities and then /db.
    router().go(QStringLiteral("/builder?create_db=1"));
    EXPECT_EQ(location(), QStringLiteral("/db"));
    m_state.builderEnabled().setEnabled(true);
    router().go(QStringLiteral("/builder?create_db=1"));
    EXPECT_EQ(location(), QStringLiteral("/builder?create_db=1"));
    m_state.builderEnabled().setEnabled(false);

    openDatabase();
    router().go(QStringLiteral("/entities?open_entity=orders&open_id=7"));
    EXPECT_EQ(location(), QStringLiteral("/entities?open_entity=orders&open_id=7"));
    router().go(QStringLiteral("/builder"));
    // A database is open now, so the same kind of request ends at the entities instead of "/db".
    EXPECT_EQ(location(), QStringLiteral("/entities"));
    m_state.builderEnabled().setEnabled(true);
    router().go(QStringLiteral("/builder"));
    EXPECT_EQ(location(), QStringLiteral("/builder"));
}

TEST_F(AppRouterTest, SessionChangesRerunTheRedirectWithoutNavigation) {
    EXPECT_EQ(location(), QStringLiteral("/db"));
    openDatabase();
    EXPECT_EQ(location(), QStringLiteral("/entities"));  // "/db" redirected once a database is open

    m_state.builderEnabled().setEnabled(true);
    router().go(QStringLiteral("/builder/resource-rules"));
    // Turning builder mode off moves nobody by itself.
    m_state.builderEnabled().setEnabled(false);
    EXPECT_EQ(location(), QStringLiteral("/builder/resource-rules"));

    // Created after the navigation above, so it counts just the move caused by closing the
    // session.
    QSignalSpy changes(&router(), &AppRouter::locationChanged);
    m_state.dbSession().set(nullptr);
    EXPECT_EQ(location(), QStringLiteral("/db"));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(AppRouterTest, BuilderModeIsOffAtEveryStartAndStoredSo) {
    // Stored before this test first asks for builderEnabled(): the old true must be read as off
    // and replaced by false in the store.
    m_prefs.setBool(QStringLiteral("builder_enabled"), true);
    EXPECT_FALSE(m_state.builderEnabled().value());
    EXPECT_EQ(m_prefs.getBool(QStringLiteral("builder_enabled")), false);
    m_state.builderEnabled().setEnabled(true);
    EXPECT_EQ(m_prefs.getBool(QStringLiteral("builder_enabled")), true);
}

TEST(AppRouterLimitTest, StopsAfterFiveRedirectsInARow) {
    int calls = 0;
    AppRouter router({}, [&calls](const QUrl& location) -> std::optional<QString> {
        ++calls;
        // The target depends on the path's length and soon repeats itself: "/loop6" has six
        // characters and so leads to "/loop6" again. Nothing calls go(), so the start location
        // alone has to run into the limit.
        return QStringLiteral("/loop%1").arg(location.path().size());
    });
    EXPECT_TRUE(router.redirectLimitExceeded());
    // The extra call is the one that still asks for a redirect once the limit is used up; a limit
    // of five makes six calls.
    EXPECT_EQ(calls, AppRouter::kRedirectLimit + 1);
    EXPECT_EQ(router.currentRoute(), nullptr);
}

TEST_F(AppRouterTest, ViewShowsThePageOfTheCurrentRoute) {
    RouterView view(router());
    ASSERT_NE(view.page(), nullptr);
    EXPECT_EQ(view.page()->objectName(), QStringLiteral("dbGatePage"));
    EXPECT_EQ(view.count(), 1);

    openDatabase();
    ASSERT_NE(view.page(), nullptr);
    EXPECT_EQ(shownPage(view)->objectName(), QStringLiteral("entityBrowserHostPage"));
    EXPECT_EQ(view.count(), 1);  // the catalogue's page is gone

    // Another query on the same route keeps the page.
    QPointer<QWidget> page = view.page();
    router().go(QStringLiteral("/entities?open_entity=orders"));
    EXPECT_EQ(view.page(), page.data());

    m_state.builderEnabled().setEnabled(true);
    // The builder pages need both the open database and the mode switched on above; "/db" needs
    // mode=pick, or it would be redirected to "/entities".
    const std::pair<const char*, const char*> pages[] = {
        {"/templates", "templateCatalogPage"},
        {"/builder", "builderPage"},
        {"/builder/calendars", "calendarBuilderPage"},
        {"/builder/resource-rules", "resourceRulesPage"},
        {"/db?mode=pick", "dbGatePage"},
    };
    for (const auto& [path, name] : pages) {
        router().go(QString::fromLatin1(path));
        ASSERT_NE(view.page(), nullptr) << path;
        EXPECT_EQ(shownPage(view)->objectName(), QString::fromLatin1(name)) << path;
        EXPECT_EQ(view.currentWidget(), view.page());
    }
    // Replaced pages are deleted through deferred-delete events, which need an explicit push here
    // because no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());

    // The redirect lets this path through, as it is no builder path, but no route matches it. The
    // view then reports no page, yet still holds one widget.
    router().go(QStringLiteral("/builderx"));
    EXPECT_EQ(view.page(), nullptr);
    EXPECT_EQ(view.count(), 1);
}

}  // namespace
