/*
 * Checks when CloudSyncBinding lets a database's cloud sync run: only while its session is the
 * current one, the router is on the entities page and the app is not in the background. Tests
 * change one of these inputs and read the coordinator's active flag, or the m_events log when the
 * order of starts and stops matters. The binding is created by the first call of binding(), so a
 * test decides which inputs are set before it exists and which change under it.
 */
#include "app/app_router.h"
#include "app/cloud_sync_binding.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "data/sqlite/sqlite_db.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

QList<AppRoute> bindingTestRoutes() {
    QList<AppRoute> routes;
    for (const char* path : {"/db", "/entities", "/builder"})
        routes.append({QString::fromLatin1(path), [] { return new QWidget; }});
    return routes;
}

// Two databases on real encrypted files, a router over three pages and the
// binding around a child view. Every change of a coordinator's active flag
// is noted as "name:on" / "name:off".
class CloudSyncBindingTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_first = open(QStringLiteral("first.bq"), QStringLiteral("first"));
        m_second = open(QStringLiteral("second.bq"), QStringLiteral("second"));
        // Starts away from the entities page, so no sync runs until a test goes there.
        m_router.go(QStringLiteral("/db"));
    }
    void TearDown() override {
        // The binding goes first because it drives the syncs of these sessions; the sessions close
        // before the base class cleans up the directory holding their files.
        m_binding.reset();
        for (const auto& session : {m_first, m_second}) waitForTask(session->close());
        TempDirTest::TearDown();
    }

    std::shared_ptr<const DbSession> open(const QString& file, const QString& name) {
        auto db = SqliteDb::openEncrypted(emptyFile(file));
        auto session = std::make_shared<const DbSession>(db->path(), 1, db, name);
        // The listener is attached before a binding can see the session, so the log includes the
        // first start.
        CloudSyncCoordinator& coordinator = session->cloudSync()->coordinator();
        QObject::connect(&coordinator, &CloudSyncCoordinator::activeChanged, [this, name](bool active) {
            m_events << name + (active ? QStringLiteral(":on") : QStringLiteral(":off"));
        });
        return session;
    }
    CloudSyncBinding& binding() {
        if (!m_binding) {
            // The binding becomes the label's parent and so owns it; the QPointer turns null when
            // the label is deleted.
            m_child = new QLabel(QStringLiteral("pages"));
            m_binding = std::make_unique<CloudSyncBinding>(m_router, m_sessions, m_child);
        }
        return *m_binding;
    }
    bool active(const std::shared_ptr<const DbSession>& session) const {
        return session->cloudSync()->coordinator().isActive();
    }

    AppRouter m_router{bindingTestRoutes(), {}};
    DbSessionProvider m_sessions;
    std::shared_ptr<const DbSession> m_first;
    std::shared_ptr<const DbSession> m_second;
    QPointer<QLabel> m_child;
    std::unique_ptr<CloudSyncBinding> m_binding;
    QStringList m_events;
};

TEST_F(CloudSyncBindingTest, ShowsItsChildAndSyncsOnlyOnTheEntitiesRoute) {
    binding();
    EXPECT_EQ(m_child->parentWidget(), m_binding.get());
    EXPECT_EQ(binding().attachedSession(), nullptr);

    m_sessions.set(m_first);
    // Attaching and running are separate: the session is attached on any page, but its sync stays
    // off here.
    EXPECT_EQ(binding().attachedSession(), m_first->cloudSync());
    EXPECT_FALSE(active(m_first)) << "synced on the catalogue";

    struct Step {
        const char* location;
        bool active;
    };
    // The query part does not count, while "/entitiesx" checks that the path is compared whole and
    // not as a prefix.
    const Step steps[] = {{"/entities", true},       {"/entities?entity=orders", true}, {"/builder", false},
                          {"/entities", true},       {"/db", false},                    {"/entitiesx", false},
                          {"/entities?x=1", true}};
    for (const Step& step : steps) {
        m_router.go(QString::fromLatin1(step.location));
        EXPECT_EQ(active(m_first), step.active) << step.location;
    }
    // Seven steps give five events: the second step stays on and the sixth stays off, and neither
    // may signal again.
    EXPECT_EQ(m_events, (QStringList{"first:on", "first:off", "first:on", "first:off", "first:on"}));
}

TEST_F(CloudSyncBindingTest, FollowsTheAppLifecycle) {
    m_sessions.set(m_first);
    m_router.go(QStringLiteral("/entities"));
    // Built after the session and the route are set, so it must take up the current state and not
    // wait for a change.
    binding();
    EXPECT_TRUE(active(m_first)) << "a state not reported yet counts as foreground";
    struct Step {
        Qt::ApplicationState state;
        bool active;
    };
    // Inactive, where the app may be visible without focus, still syncs; hidden and suspended do
    // not.
    const Step steps[] = {{Qt::ApplicationHidden, false}, {Qt::ApplicationActive, true},
                          {Qt::ApplicationSuspended, false}, {Qt::ApplicationInactive, true}};
    for (const Step& step : steps) {
        binding().setApplicationState(step.state);
        EXPECT_EQ(active(m_first), step.active) << int(step.state);
    }
    // Back in the background, a route change does not wake the sync.
    binding().setApplicationState(Qt::ApplicationHidden);
    m_router.go(QStringLiteral("/builder"));
    m_router.go(QStringLiteral("/entities"));
    EXPECT_FALSE(active(m_first));
}

TEST_F(CloudSyncBindingTest, SwitchingDatabasesStopsTheOldOneBeforeTheNewOneStarts) {
    m_router.go(QStringLiteral("/entities"));
    binding();
    m_sessions.set(m_first);
    // A new session object over the same handle keeps the same sync.
    m_sessions.set(std::make_shared<const DbSession>(m_first->path(), 2, m_first->db(), QStringLiteral("renamed")));
    m_sessions.set(m_second);
    EXPECT_EQ(binding().attachedSession(), m_second->cloudSync());
    m_sessions.set(nullptr);
    EXPECT_EQ(binding().attachedSession(), nullptr);
    // The renamed session adds no entry, as a restart would have logged another off and on.
    // "first:off" comes before "second:on", so the two syncs never overlap, and setting no session
    // stops the last one.
    EXPECT_EQ(m_events, (QStringList{"first:on", "first:off", "second:on", "second:off"}));
}

TEST_F(CloudSyncBindingTest, AnotherRouterTakesOverAndTheBindingsEndStopsTheSync) {
    AppRouter other(bindingTestRoutes(), {});
    other.go(QStringLiteral("/entities"));
    m_sessions.set(m_first);
    binding();
    // m_router is still on "/db", and the other router's location does not count yet.
    EXPECT_FALSE(active(m_first));
    binding().setRouter(other);
    // The new router's current location takes effect at once, without a further navigation.
    EXPECT_TRUE(active(m_first));
    // A binding still listening to this router would stop the sync here.
    m_router.go(QStringLiteral("/builder"));
    EXPECT_TRUE(active(m_first)) << "the old router is still followed";
    other.go(QStringLiteral("/builder"));
    EXPECT_FALSE(active(m_first));
    // Turns the sync on again, as otherwise the check after the reset would prove nothing.
    other.go(QStringLiteral("/entities"));
    // This also keeps the binding from outliving the local router it now follows, which is gone
    // before TearDown runs.
    m_binding.reset();
    EXPECT_FALSE(active(m_first));
    // The binding only switches the sync off; the session stays open for its other holders, and
    // TearDown closes it.
    EXPECT_FALSE(m_first->cloudSync()->coordinator().isDisposed()) << "the binding closed a session";
}

}  // namespace
