/*
 * Drives the entity browser's host page over a real database file: what it shows while it loads or
 * when it cannot, when it builds a controller and publishes it to the provider, when it replaces
 * or withdraws that controller, and how it answers an open request in the route. Most tests store
 * metadata, publish a session, make a page with host() and then spin the event loop until
 * untilReady() holds, since the page loads asynchronously. The fake route is shared by the page
 * and the test, so a navigation by the page changes what it reads next. Pages have to go before
 * the session is closed.
 */
#include "entity_browser_fixture.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "presentation/features/entity_browser/entity_browser_host_page.h"
#include "presentation/utils/snack_bar_messenger.h"

#include <QLabel>
#include <QUrlQuery>

// The host page over a real encrypted file published as the open database,
// with a fake router location.
class EntityBrowserHostPageTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        EntityBrowserTest::SetUp();
        // A table with a text key, beside the numeric ids of item, so that an open request can be
        // tried with both kinds of id.
        exec().rawUpdate(QStringLiteral("CREATE TABLE tag (id TEXT PRIMARY KEY, name TEXT)"));
        exec().rawUpdate(QStringLiteral("INSERT INTO tag VALUES ('abc', 'Alpha'), ('12', 'Twelve as text')"));
    }
    // The order matters. The pages go first, because they point at the providers and preferences
    // of this fixture. The loop then runs so that work they left behind can end, and the session
    // is closed before the base fixture takes the database away.
    void TearDown() override {
        m_hosts.clear();
        spinFor(20);
        m_controller.reset();
        if (m_session) waitForTask(m_session->close());
        EntityBrowserTest::TearDown();
    }

    // Writes the fixture's registry with an entry for tag added to it. Call it before a page is
    // made, since the page reads the metadata from the file.
    void storeFullMeta() {
        MetaRegistry entities = registry();
        EntityMeta tag;
        tag.entityKey = tag.tableName = QStringLiteral("tag");
        tag.title = QStringLiteral("Tags");
        tag.keyField = QStringLiteral("name");
        tag.fields = {field("id"), field("name")};
        entities.insert(tag.entityKey, tag);
        storeMeta(entities);
    }
    // Makes a session over the fixture's own file and handle and sets it as the open database. A
    // test that leaves this out sees the page without a database.
    void publishSession() {
        m_session = std::make_shared<DbSession>(dbPath(), 1, dbHandle());
        m_sessions.set(m_session);
    }
    // Makes a page and keeps it in m_hosts, so the reference is good until its entry is erased or
    // the list is cleared. A growing vector moves the owning pointers and not the pages, so
    // references to earlier pages survive another call.
    EntityBrowserHostPage& host() {
        EntityBrowserHostPage::Options options;
        options.sessions = &m_sessions;
        options.controllerProvider = &m_provider;
        options.prefs = &m_prefs;
        options.location = [this] { return m_location; };
        // Moving the fake route along with the record is needed: otherwise the page would still
        // read the open request after it has navigated away from it.
        options.navigate = [this](const QString& to) {
            m_navigations << to;
            m_location = QUrl(to);
        };
        auto page = std::make_unique<EntityBrowserHostPage>(options);
        page->resize(1000, 700);
        // Made before the page is shown, so that a notice given during the load has a messenger to
        // go to. Each call overwrites m_messenger.
        m_messenger = new SnackBarMessenger(page.get(), nullptr);
        page->show();
        m_hosts.push_back(std::move(page));
        return *m_hosts.back();
    }
    // Runs the loop until the host shows the browser with its rows loaded.
    bool untilReady(EntityBrowserHostPage& page) {
        // The last condition counts when two pages are alive: a provider that still holds the
        // other page's controller does not make this page ready. Callers assert the result before
        // they use the controller.
        return spinUntil([&] {
            return page.browserPage() && page.controller() && !page.controller()->state().loadingRows &&
                   m_provider.value().data() == page.controller();
        });
    }

    // The providers are declared before m_hosts. Members are destroyed in reverse order, so pages
    // still left would go before the providers they point at.
    DbSessionProvider m_sessions;
    EntityBrowserHostPage::ControllerProvider m_provider;
    std::shared_ptr<DbSession> m_session;
    QUrl m_location{QStringLiteral("/entities")};
    // Targets of the pages' navigations, in order. Tests clear it before a step, so that an empty
    // list means no navigation since then.
    QStringList m_navigations;
    // Owns the pages, oldest first.
    std::vector<std::unique_ptr<EntityBrowserHostPage>> m_hosts;
    // The messenger of the last page made.
    SnackBarMessenger* m_messenger = nullptr;
};

// In each case the page ends with a message in place of the browser, with no controller and
// nothing published.
TEST_F(EntityBrowserHostPageTest, ShowsWhyThereIsNoBrowser) {
    struct Case {
        const char* name;
        bool session;
        QStringList sql;
        QStringList cleanup;
        QString message;
    };
    // The empty registry comes from storing no metadata at all. The failing load puts a view with
    // a single column in the place of the metadata table, and its cleanup drops the view again.
    const QList<Case> cases = {
        {"no database", false, {}, {}, QStringLiteral("DB not opened")},
        {"empty registry", true, {}, {}, QStringLiteral("Meta registry is empty")},
        {"failing load",
         true,
         {QStringLiteral("DROP TABLE IF EXISTS meta_entity"),
          QStringLiteral("CREATE VIEW meta_entity AS SELECT 1 AS entity_key")},
         {QStringLiteral("DROP VIEW meta_entity")},
         QStringLiteral("Meta load failed: ")},
    };
    for (const Case& c : cases) {
        for (const QString& sql : c.sql) exec().rawUpdate(sql);
        // A session once set stays set for the cases after it, so the case without a database has
        // to come first.
        if (c.session) publishSession();
        EntityBrowserHostPage& page = host();
        // The load runs in the event loop, so progress has to be checked before any spinning.
        if (c.session) {
            EXPECT_TRUE(page.showsProgress()) << c.name;
        }
        ASSERT_TRUE(spinUntil([&] { return !page.messageText().isEmpty(); })) << c.name;
        // Compared as a prefix, because a failed load adds its cause after the fixed text.
        EXPECT_TRUE(page.messageText().startsWith(c.message)) << c.name << ": " << page.messageText().toStdString();
        EXPECT_EQ(page.controller(), nullptr) << c.name;
        EXPECT_TRUE(m_provider.value().isNull()) << c.name;
        m_hosts.clear();
        for (const QString& sql : c.cleanup) exec().rawUpdate(sql);
    }
}

// Long definition texts: past their bound the load is refused by name in a
// short message; at it the browser shows, in its own width.
TEST_F(EntityBrowserHostPageTest, LongDefinitionTextsAreRefusedByNameOrShownInTheirWidth) {
    struct Case {
        const char* what;
        const char* sql;
        qsizetype length;
        // The column named in the refusal; none when the text is within its
        // bound.
        const char* refused;
    } cases[] = {
        {"a 4 MB title", "UPDATE meta_entity SET title = ? WHERE entity_key = 'tag'", 4'000'000, "meta_entity.title"},
        {"a 2 MB label", "UPDATE meta_field SET label = ? WHERE entity_key = 'tag'", 2'000'000, "meta_field.label"},
        {"a title at its bound", "UPDATE meta_entity SET title = ? WHERE entity_key = 'tag'", 4096, nullptr},
        {"a label at its bound", "UPDATE meta_field SET label = ?", 4096, nullptr},
    };
    storeFullMeta();
    // Makes tag the table to open, so that the long title or label belongs to the table on show.
    MetaRepo(exec()).setAppMeta(QStringLiteral("last_entity_key"), QStringLiteral("tag"));
    publishSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts both columns back to short texts, so that a long one from the case before cannot
        // decide this case.
        exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = entity_key"));
        exec().rawUpdate(QStringLiteral("UPDATE meta_field SET label = name"));
        // Binds a text of exactly c.length characters: 4096 must still load, while 2,000,000 and
        // 4,000,000 must be refused.
        exec().rawUpdate(QString::fromLatin1(c.sql), {QString(c.length, QLatin1Char('x'))});
        EntityBrowserHostPage& page = host();
        if (c.refused) {
            ASSERT_TRUE(spinUntil([&] { return !page.messageText().isEmpty(); }));
            EXPECT_TRUE(page.messageText().startsWith(QStringLiteral("Meta load failed: ")));
            EXPECT_TRUE(page.messageText().contains(QLatin1String(c.refused))) << qPrintable(page.messageText());
            // The message may name the column but cannot carry the text itself, which alone has
            // millions of characters.
            EXPECT_LE(page.messageText().size(), 300);
        } else {
            ASSERT_TRUE(untilReady(page));
        }
        // A label that took its minimum width from an unbroken text of 4096 characters would ask
        // for far more than 1000 and push the page wider than it was made.
        EXPECT_LE(page.minimumSizeHint().width(), 1000);
        EXPECT_EQ(page.width(), 1000);
        m_hosts.clear();
        spinFor(10);
    }
}

// The stored last_entity_key picks the first table when the registry knows it; otherwise the
// controller's own default does.
TEST_F(EntityBrowserHostPageTest, BuildsAndPublishesTheControllerOnTheLastTable) {
    storeFullMeta();
    MetaRepo(exec()).setAppMeta(QStringLiteral("last_entity_key"), QStringLiteral("city"));
    publishSession();
    EntityBrowserHostPage& page = host();
    ASSERT_TRUE(untilReady(page));
    EXPECT_EQ(page.controller()->state().activeEntity, QStringLiteral("city"));
    // The three are item, city and tag.
    EXPECT_EQ(page.registry()->size(), 3);

    // An unknown last table falls back to the controller's default.
    m_hosts.clear();
    spinFor(10);
    // The provider has to be empty once the page is gone, so that what is published next can come
    // from the new page alone.
    EXPECT_TRUE(m_provider.value().isNull());
    MetaRepo(exec()).setAppMeta(QStringLiteral("last_entity_key"), QStringLiteral("gone"));
    EntityBrowserHostPage& again = host();
    ASSERT_TRUE(untilReady(again));
    EXPECT_EQ(again.controller()->state().activeEntity,
              EntityBrowserController::defaultInitialEntityKey(*again.registry()));
}

// The page compares the stored meta_version with the one it loaded. An equal version changes
// nothing; a different one starts a full reload with a new registry and a new controller.
TEST_F(EntityBrowserHostPageTest, ChangedMetaVersionGivesANewRegistryAndController) {
    storeFullMeta();
    MetaRepo(exec()).setAppMeta(QStringLiteral("meta_version"), QStringLiteral("1"));
    publishSession();
    EntityBrowserHostPage& page = host();
    ASSERT_TRUE(untilReady(page));
    // A QPointer turns null when its object is deleted, which is how the end of the test can tell
    // that the old controller is gone.
    const QPointer<EntityBrowserController> first = page.controller();
    const auto firstRegistry = page.registry();

    // The same version keeps everything.
    page.checkMetaVersion();
    EXPECT_EQ(page.controller(), first.data());

    // The title changes before the version does, so the reload started by version 2 already reads
    // "Goods".
    exec().rawUpdate(QStringLiteral("UPDATE meta_entity SET title = 'Goods' WHERE entity_key = 'item'"));
    MetaRepo(exec()).setAppMeta(QStringLiteral("meta_version"), QStringLiteral("2"));
    page.checkMetaVersion();
    EXPECT_TRUE(page.showsProgress());
    // Asks for a controller other than the first, because a plain check for non-null could be met
    // by the old one.
    ASSERT_TRUE(spinUntil([&] {
        return page.controller() && page.controller() != first.data() && m_provider.value().data() == page.controller();
    }));
    EXPECT_NE(page.registry(), firstRegistry);
    EXPECT_EQ(page.registry()->value(QStringLiteral("item")).title, QStringLiteral("Goods"));
    // The old controller was disposed and is gone.
    spinFor(20);
    EXPECT_TRUE(first.isNull());
}

// Two pages share one provider here, and the later one replaces what the earlier one published.
TEST_F(EntityBrowserHostPageTest, LeavingClearsTheProviderOnlyWhileItHoldsThisController) {
    storeFullMeta();
    publishSession();
    EntityBrowserHostPage& a = host();
    ASSERT_TRUE(untilReady(a));
    EntityBrowserHostPage& b = host();
    ASSERT_TRUE(untilReady(b));
    EXPECT_EQ(m_provider.value().data(), b.controller());

    // A leaves while B's controller is published: B's stays.
    m_hosts.erase(m_hosts.begin());
    // Gives a late clearing by the first page time to show.
    spinFor(20);
    // After the erase the front entry is the second page.
    EXPECT_EQ(m_provider.value().data(), m_hosts.front()->controller());
    // Needed beside the comparison above, which two null pointers would pass as well.
    ASSERT_FALSE(m_provider.value().isNull());

    // B leaves: cleared.
    m_hosts.clear();
    spinFor(20);
    EXPECT_TRUE(m_provider.value().isNull());
}

TEST_F(EntityBrowserHostPageTest, OpenRequestOpensTheRecordOnceThenDropsTheQuery) {
    storeFullMeta();
    struct Case {
        const char* name;
        QString entity;
        QString id;
        // Carries the type as well as the value: the route holds text, yet "4" has to become a
        // number for item while "abc" stays text for tag.
        std::optional<SqlValue> selected;  // none: nothing opened
    };
    // The unknown table first, while nothing is stored to restore.
    const QList<Case> cases = {
        {"unknown table", QStringLiteral("nope"), QStringLiteral("1"), std::nullopt},
        {"integer id", QStringLiteral("item"), QStringLiteral("4"), SqlValue(4)},
        {"text id", QStringLiteral("tag"), QStringLiteral("abc"), SqlValue(QStringLiteral("abc"))},
    };
    publishSession();
    for (const Case& c : cases) {
        m_navigations.clear();
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("open_entity"), c.entity);
        query.addQueryItem(QStringLiteral("open_id"), c.id);
        m_location = QUrl(QStringLiteral("/entities"));
        // For the second case the route becomes /entities?open_entity=item&open_id=4.
        m_location.setQuery(query);
        EntityBrowserHostPage& page = host();
        ASSERT_TRUE(untilReady(page)) << c.name;
        if (c.selected) {
            // The navigation that drops the query is the sign that the request was handled, so it
            // is awaited before the selection is checked.
            ASSERT_TRUE(spinUntil([&] { return !m_navigations.isEmpty(); })) << c.name;
            EXPECT_EQ(page.controller()->state().activeEntity, c.entity) << c.name;
            EXPECT_EQ(page.controller()->state().selectedId, c.selected) << c.name;
            EXPECT_EQ(m_navigations, QStringList{QStringLiteral("/entities")}) << c.name;
        } else {
            // Nothing marks the end of an ignored request, so a fixed time is given for a wrong
            // selection, navigation or notice to appear.
            spinFor(50);
            EXPECT_FALSE(page.controller()->state().selectedId.has_value()) << c.name;
            EXPECT_TRUE(m_navigations.isEmpty()) << c.name;
            EXPECT_EQ(m_messenger->current(), nullptr) << c.name;
        }
        m_hosts.clear();
        spinFor(10);
    }
}

// Which request was handled is remembered by the page and not in the route or the session: the
// same page ignores a repeat, a new page acts on it.
TEST_F(EntityBrowserHostPageTest, HandledOpenRequestIsNotRepeatedAndAMovedRouteIsKept) {
    storeFullMeta();
    publishSession();
    const QString request = QStringLiteral("/entities?open_entity=item&open_id=4");
    m_location = QUrl(request);
    EntityBrowserHostPage& page = host();
    ASSERT_TRUE(untilReady(page));
    ASSERT_TRUE(spinUntil([&] { return !m_navigations.isEmpty(); }));
    // With the selection cleared, handling the request a second time would show as record 4
    // selected again.
    waitForTask(page.controller()->clearSelection());

    // The same request again while the page stays (a rebuild over the same
    // session) is ignored.
    m_navigations.clear();
    // The first handling moved the route to plain /entities, so the request has to be put back.
    m_location = QUrl(request);
    m_sessions.set(m_session);
    spinFor(100);
    EXPECT_FALSE(page.controller()->state().selectedId.has_value());
    EXPECT_TRUE(m_navigations.isEmpty());

    // A page made anew handles it again.
    m_hosts.clear();
    spinFor(10);
    // The route still holds the request, since the page before ignored it and did not navigate.
    EntityBrowserHostPage& fresh = host();
    ASSERT_TRUE(untilReady(fresh));
    ASSERT_TRUE(spinUntil([&] { return !m_navigations.isEmpty(); }));
    EXPECT_EQ(fresh.controller()->state().selectedId, SqlValue(4));
}

// A file with triggers of its own on the user's tables is told of once per
// open database: the program does not run them. The program's own tables
// and a file without triggers give no notice.
TEST_F(EntityBrowserHostPageTest, TellsOnceThatTheFilesTriggersDoNotRun) {
    storeFullMeta();
    publishSession();
    {
        EntityBrowserHostPage& page = host();
        ASSERT_TRUE(untilReady(page));
        // Time for a wrong notice to appear.
        spinFor(20);
        EXPECT_EQ(m_messenger->current(), nullptr) << "no trigger, no notice";
    }
    m_hosts.clear();
    spinFor(10);
    exec().rawUpdate(QStringLiteral("CREATE TRIGGER tag_stamp AFTER UPDATE ON tag BEGIN SELECT 1; END"));
    // A new session object with another name stands for opening the database again, this time with
    // the trigger in it.
    m_session = std::make_shared<DbSession>(dbPath(), 1, dbHandle(), QStringLiteral("renamed"));
    m_sessions.set(m_session);
    EntityBrowserHostPage& page = host();
    ASSERT_TRUE(untilReady(page));
    // The notice may come after the rows are loaded, so being ready is not enough to expect it.
    ASSERT_TRUE(spinUntil([&] { return m_messenger->current() != nullptr; }));
    EXPECT_EQ(m_messenger->current()->bar().text,
              QStringLiteral("This database holds triggers of its own; Brelloquin does not run them."));
    // A reload of the same open database tells no more.
    m_messenger->current()->dismiss();
    spinFor(10);
    // A changed version makes the page load the metadata again under the same session.
    MetaRepo(exec()).setAppMeta(QStringLiteral("meta_version"), QStringLiteral("9"));
    page.checkMetaVersion();
    ASSERT_TRUE(untilReady(page));
    spinFor(20);
    EXPECT_EQ(m_messenger->current(), nullptr);
}
