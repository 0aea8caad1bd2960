/*
 * Publishes local SQLite databases as templates to a loopback HTTP server and checks the forms
 * shown, the requests sent, the messages told and the app_meta rows written. The publisher reads
 * its database through a session provider and puts its questions to a host object, so each test
 * scripts the host, prepares the server's reply and runs the publish coroutine to its end.
 * Environment values are fixed when a publisher is built, while the host, the provider and the
 * server can still be changed afterwards. The closing part carries one template through publish,
 * install, local changes, a second publish and a safe update, each step using the files the
 * earlier ones left.
 */
#include "application/cloud/cloud_api_preset.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/templates/template_catalog_messages.h"
#include "application/templates/template_catalog_service.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_publish_host.h"
#include "application/templates/template_publisher.h"
#include "application/templates/template_update_messages.h"
#include "application/templates/template_update_service.h"
#include "data/repositories/meta_repo.h"
#include "support/cloud/cloud_publish_fixture.h"
#include "support/cloud/fake_cloud_throttle.h"
#include "support/manual_timer_clock.h"
#include "support/wait_guard.h"
#include "support/file_triggers.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Answers the publish form with the initial form changed by `edit` (none
// cancels) and the bind question with `bind`; keeps what it was asked.
// (Coroutine parameters are named: the compiler in use mishandles unnamed
// ones.)
class ScriptedPublishHost : public TemplatePublishHost {
public:
    // The proposal is stored before anything is edited, and the edit works on a copy, so shownForm
    // holds what the publisher suggested even when the form is cancelled.
    QCoro::Task<std::optional<TemplatePublishFormData>> askPublishForm(TemplatePublishFormData initial) override {
        shownForm = initial;
        std::optional<TemplatePublishFormData> answer;
        if (edit) {
            answer = initial;
            edit(*answer);
        }
        co_return answer;
    }
    QCoro::Task<bool> askBindPublishedTemplate(TemplatePublishFormData form, bool isDraft) override {
        bindForm = form;
        bindAsked << isDraft;
        co_return bind;
    }

    // The default accepts the form unchanged. It has to be a callable that does nothing, because
    // an empty function means cancel.
    std::function<void(TemplatePublishFormData&)> edit = [](TemplatePublishFormData&) {};
    bool bind = false;
    std::optional<TemplatePublishFormData> shownForm;
    std::optional<TemplatePublishFormData> bindForm;
    // One entry for each time the question was put, holding its draft flag. An empty list
    // therefore shows that the publish never got as far as the question.
    QList<bool> bindAsked;
};

// The fixture's database opened as the app's database, Ann's account on
// the loopback server standing in for the vendor's EU server.
class TemplatePublisherTest : public CloudPublishFixture {
protected:
    // The base fixture goes first, since its server address and database file are used right
    // after.
    void SetUp() override {
        CloudPublishFixture::SetUp();
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        open(dbFile);
    }
    // The publisher goes first because it holds raw pointers to the provider, the preferences and
    // the credentials. The provider then lets go of its session before the database is disposed.
    void TearDown() override {
        publisher.reset();
        sessions.set(nullptr);
        if (db) db->dispose();
    }
    // Swaps the current database under a publisher that already exists. The publisher holds the
    // provider and not a session, so the next publish sees the new file without another make().
    void open(const QString& file) {
        if (db) db->dispose();
        db = SqliteDb::openEncrypted(file);
        sessions.set(std::make_shared<DbSession>(file, 1, db));
    }

    // Builds a new publisher in place of the previous one. `limits`, `requestClock` and the
    // package limit are copied here and must be set before the call, and `limits` wins over
    // `limit` when both are given. The collected messages and publishingSeen are not reset.
    TemplatePublisher& make(std::chrono::milliseconds limit = 20s,
                            qint64 maxPackageBytes = TemplateCatalogServiceOptions::kVersionBodyCap) {
        TemplatePublisher::Environment env;
        env.maxPackageBytes = maxPackageBytes;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.credentials = &credentials;
        env.host = host;
        env.limits = limits.value_or(CloudHttpLimits::uniform(limit));
        env.requestClock = requestClock;
        env.account.vendorEndpoints = [this](CloudApiPreset preset) -> CloudApiEndpointConfig {
            // Only the EU preset leads to the loopback server. Other presets get a host under the
            // reserved .invalid domain, which does not resolve, so a publish that picked the wrong
            // preset would fail instead of passing unnoticed. apiBase is read when the endpoint is
            // asked for, not when the publisher is built.
            if (preset == CloudApiPreset::eu)
                return {apiBase.isEmpty() ? server.apiBase() : apiBase, QLatin1String(FakeCloudServer::kApiKey)};
            return {QStringLiteral("https://ru.vendor.invalid/brelloquin/api"), QStringLiteral("ru-key")};
        };
        // The leading space and the build suffix are deliberate: the form is expected to show
        // 2.4.1, so both must be cut off on the way.
        env.productVersion = [] { return QStringLiteral(" 2.4.1+57"); };
        publisher = std::make_unique<TemplatePublisher>(env);
        QObject::connect(publisher.get(), &TemplatePublisher::message,
                         [this](const QString& text) { messages << text; });
        // The flag is gathered with |= because publishing() is false again once the coroutine has
        // ended. A single true seen during any change signal is kept until the test ends.
        QObject::connect(publisher.get(), &TemplatePublisher::changed,
                         [this] { publishingSeen |= publisher->publishing(); });
        return *publisher;
    }
    // Runs one publish to its end and expects no exception, as failures are to arrive through the
    // message signal. A failed ASSERT leaves only this helper, so the calling test goes on with
    // its own checks.
    void publish() {
        ASSERT_FALSE(runToEnd(publisher->publishCurrentDbAsTemplate()));
        EXPECT_FALSE(publisher->publishing());
    }
    QString appMeta(const char* key) {
        const SqlRows rows = db->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"),
                                                     {QString::fromLatin1(key)});
        return rows.empty() ? QStringLiteral("<none>") : rows.front().at(0).toText();
    }
    // Takes a snapshot of the whole table as one string. Sorting by key makes two snapshots equal
    // when the contents are equal, whatever order the rows were written in.
    QString appMetaDump() {
        QStringList out;
        for (const SqlRow& row : db->connection()->query(QStringLiteral("SELECT key, value FROM app_meta ORDER BY key")))
            out << row.at(0).toText() + QLatin1Char('=') + row.at(1).toText();
        return out.join(QLatin1Char(';'));
    }
    void answerPublish(const char* body) {
        server.setFault(QStringLiteral("templates/publish"), FakeCloudFault::answer(200, body, "application/json"));
    }

    // Shared with the publisher's environment, so a test can change `edit` and `bind` after make()
    // and the next question already uses them.
    std::shared_ptr<ScriptedPublishHost> host = std::make_shared<ScriptedPublishHost>();
    // The request limits and their clock of the next make(); the uniform
    // limit given to make() and the process clock when none.
    std::optional<CloudHttpLimits> limits;
    TimerClock* requestClock = nullptr;
    // The account's server as the publisher reaches it; the server itself
    // when empty.
    QString apiBase;
    std::shared_ptr<SqliteDb> db;
    DbSessionProvider sessions;
    std::unique_ptr<TemplatePublisher> publisher;
    QStringList messages;
    bool publishingSeen = false;
};

TEST_F(TemplatePublisherTest, TheFormStartsFromTheFileOrTheStoredIdentity) {
    make();
    const QString sales = makeDb(QStringLiteral("Sales.bq"), QString());
    open(sales);
    // Every form in this test is cancelled. Only the proposal matters here, and the checks at the
    // end rely on nothing having been sent.
    host->edit = nullptr;
    publish();
    ASSERT_TRUE(host->shownForm);
    // Without a stored identity both names come from the file: Sales.bq gives the name Sales with
    // its case kept and the code sales in lower case.
    TemplatePublishFormData expected{QStringLiteral("new"), QStringLiteral("private"), QStringLiteral("sales"),
                                     QStringLiteral("Sales"), {}, {}, QStringLiteral("1.0.0"),
                                     QStringLiteral("2.4.1"), {}};
    EXPECT_EQ(*host->shownForm, expected);

    open(makeDb(QStringLiteral("Продажи.bq"), QString()));
    publish();
    // A Cyrillic file name leaves nothing usable for a code, so a generated one is proposed: the
    // prefix and 13 digits. The digits are not fixed, hence the pattern. The display name keeps
    // the Cyrillic text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^template-\\d{13}$")).match(host->shownForm->templateUid).hasMatch())
        << host->shownForm->templateUid.toStdString();
    EXPECT_EQ(host->shownForm->name, QStringLiteral("Продажи"));

    // A stored code and version win over the file name bound.bq. The spaces around crm-lite must
    // be trimmed, and the mode still starts as new although the database already carries an
    // identity.
    open(makeDb(QStringLiteral("bound.bq"),
                QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                               "INSERT INTO app_meta VALUES ('template_uid', ' crm-lite '), ('template_version', '1.2.0');")));
    publish();
    EXPECT_EQ(host->shownForm->templateUid, "crm-lite");
    EXPECT_EQ(host->shownForm->version, "1.2.0");
    EXPECT_EQ(host->shownForm->mode, "new");
    // Cancelled each time: nothing sent, publishing never set.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(publishingSeen);
    EXPECT_TRUE(messages.isEmpty());

    // Lower-casing comes with replacing each run of other characters by one hyphen: My CRM (2)
    // becomes my-crm-2, the hyphen left by the closing bracket being dropped. In the second name
    // the outer hyphens go, while the underscore and the dot are allowed and stay.
    EXPECT_EQ(TemplatePublisher::defaultTemplateUid(QStringLiteral("/x/My CRM (2).bq")), "my-crm-2");
    EXPECT_EQ(TemplatePublisher::defaultTemplateUid(QStringLiteral("/x/--A_b.c--.bq")), "a_b.c");
}

TEST_F(TemplatePublisherTest, APrivatePublishSendsThePackageAndTheBindWritesTheIdentity) {
    make();
    host->edit = [](TemplatePublishFormData& f) {
        f.templateUid = QStringLiteral("crm-lite");
        f.category = QStringLiteral("Sales");
    };
    host->bind = true;
    // Plants a fingerprint from an earlier template, so that its removal by the bind can be seen
    // below.
    runSql(dbFile, QStringLiteral("INSERT INTO app_meta VALUES ('seed_fingerprint', 'old-seed');"));
    publish();
    EXPECT_TRUE(publishingSeen);
    EXPECT_EQ(messages, (QStringList{"Template published to the private catalog.",
                                     "Database linked to the published template version."}));
    // Exactly one question was asked, with the draft flag false, as a private publish is not a
    // draft.
    EXPECT_EQ(host->bindAsked, QList<bool>{false});
    EXPECT_EQ(host->bindForm->templateUid, "crm-lite");

    const FakeCloudJson body = lastBody(QStringLiteral("templates/publish"));
    // The names are compared as a list, so an added, missing or moved member of the request body
    // fails the test.
    std::vector<std::string> members;
    for (const auto& [key, value] : body.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"mode", "publish_mode", "template_uid", "version", "name", "category",
                                                 "description", "min_app_version", "changelog", "schema_json",
                                                 "meta_json", "seed_json", "manifest_json", "checksum"}));
    // The manifest travels as a nested JSON object, not as a string holding JSON.
    EXPECT_TRUE(body["manifest_json"].is_object());
    EXPECT_EQ(body["checksum"], "");
    const QList<FakeCloudRequest> sent = server.requestsTo(QStringLiteral("templates/publish"));
    EXPECT_FALSE(sent.last().bearerToken().isEmpty());

    const FakeCloudJson& manifest = body["manifest_json"];
    EXPECT_EQ(appMeta("template_uid"), "crm-lite");
    EXPECT_EQ(appMeta("template_version"), "1.0.0");
    EXPECT_EQ(appMeta("template_family_uid"), "crm-lite");
    EXPECT_EQ(appMeta("product_uid"), "brelloquin_app");
    // The stored fingerprints are compared with the manifest in the request the server received.
    // The bind must therefore record the very package that was sent and not one computed anew from
    // a database that may have changed.
    EXPECT_EQ(appMeta("template_fingerprint").toStdString(), manifest["template_fingerprint"].get<std::string>());
    EXPECT_EQ(appMeta("meta_fingerprint").toStdString(), manifest["meta_fingerprint"].get<std::string>());
    // The fixture's database seeds nothing: the older seed fingerprint goes.
    EXPECT_FALSE(manifest.contains("seed_fingerprint") && !manifest["seed_fingerprint"].is_null());
    EXPECT_EQ(appMeta("seed_fingerprint"), "<none>");
    // The time of publishing is not known to the test, so only its form is checked: UTC with a
    // trailing Z and exactly six digits of fraction.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z$"))
                    .match(appMeta("template_published_at"))
                    .hasMatch())
        << appMeta("template_published_at").toStdString();
}

TEST_F(TemplatePublisherTest, AGlobalDraftAsksTheBindQuestionWithItsDraftParagraph) {
    make();
    // The canned reply reports a draft. Together with the global form below it leads to the draft
    // wording of the message and to a bind question whose flag is true.
    answerPublish(R"({"ok":true,"status":"draft"})");
    host->edit = [](TemplatePublishFormData& f) { f.publishMode = QStringLiteral("global"); };
    publish();
    // `bind` keeps its default of false, so no second message about linking the database may
    // follow.
    EXPECT_EQ(messages, QStringList{"Template sent to the global catalog as draft."});
    EXPECT_EQ(host->bindAsked, QList<bool>{true});
    // Left unchanged: nothing of the identity is written.
    EXPECT_EQ(appMeta("template_fingerprint"), "<none>");
}

TEST_F(TemplatePublisherTest, FailuresShowOneMessageAndWriteNothing) {
    struct Case {
        const char* name;
        // Runs after the loop has restored the normal setup, so each case has to spoil only the
        // one thing it is about.
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"a refusal without error", [this] { answerPublish(R"({"ok":false})"); },
         "Could not publish template."},
        {"a reply whose ok is not the JSON true",
         [this] { answerPublish(R"({"ok":"true","status":"draft"})"); },
         "Could not publish template."},
        {"a refusal mapped through the table",
         [this] { answerPublish(R"({"ok":false,"error":"Exception: Unauthorized"})"); },
         "Access to template publishing is forbidden."},
        {"the server's own check of the code",
         [this] { host->edit = [](TemplatePublishFormData& f) { f.templateUid = "a b"; }; },
         "Template code may contain only Latin letters, digits, '.', '_' or '-'."},
        {"no account to sign in with",
         [this] { prefs.remove(QStringLiteral("cloud_email")); },
         "Publishing needs a cloud account: fill in the server address, API key, e-mail and password under Cloud "
         "in Settings, then publish again."},
        {"a wrong password", [this] { setCredential(CredentialStore::kCloudPass, "bad"); },
         "Invalid username or password."},
    };
    make();
    // With the answer set to yes, a failed publish that still reached the bind question would
    // change app_meta. This gives the comparison with the snapshot its force.
    host->bind = true;
    const QString before = appMetaDump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // From here to the address everything an earlier case may have changed is put back: the
        // form edit, the canned reply, the account's e-mail and its password. Without this the
        // missing e-mail of one case would hide the wrong password of the next.
        host->edit = [](TemplatePublishFormData&) {};
        host->bindAsked.clear();
        server.clearFault(QStringLiteral("templates/publish"));
        configure();
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        // Comes after the reset, which would otherwise undo the fault being arranged.
        c.arrange();
        publish();
        // The whole list is compared, so a failure may tell the user one message and no more.
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(host->bindAsked.isEmpty());
        EXPECT_EQ(appMetaDump(), before);
    }
}

// An account signed in on a server of its own (not the vendor's) publishes
// there; the form proposes the database's title, and a code made from it
// when it has Latin letters, rather than the file's name.
TEST_F(TemplatePublisherTest, AnAccountOnACustomServerPublishesTheDatabaseUnderItsTitle) {
    FakeCloudServer custom;
    custom.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
    prefs.setString(QStringLiteral("cloud_api_url"), custom.apiBase());
    make();
    const struct {
        const char* file;
        const char* title;
        const char* name;
        const char* code;
    } cases[] = {
        {"studio_1.bq", "Studio", "Studio", "studio"},
        {"studio_2.bq", "Студия", "Студия", "studio_2"},
        {"studio_3.bq", nullptr, "studio_3", "studio_3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A null title leaves the db_title row out altogether, which is the case where the name
        // must come from the file.
        const QString title = c.title ? QStringLiteral("INSERT INTO app_meta VALUES ('db_title', '%1');")
                                            .arg(QString::fromUtf8(c.title))
                                      : QString();
        // Edits the fixture's SQL as text: the db_title row is cut out and the template_uid row is
        // replaced, since a stored code would win over the title. The fragments must match
        // kPublishDbSql exactly, because QString::replace leaves the text as it is when it finds
        // nothing. The title's INSERT is added at the end, after the table has been created.
        open(makeDb(QString::fromUtf8(c.file), QString::fromUtf8(kPublishDbSql)
                                                   .replace(QStringLiteral("('db_title', 'Mine'), "), QString())
                                                   .replace(QStringLiteral("('template_uid', 'tpl-1');"),
                                                            QStringLiteral("('template_version', '');")) +
                                                   title));
        messages.clear();
        publish();
        ASSERT_TRUE(host->shownForm);
        // The name and the code can come from different sources. Studio supplies both, while
        // Студия supplies only the name and the code studio_2 is taken from studio_2.bq.
        EXPECT_EQ(host->shownForm->name, QString::fromUtf8(c.name));
        EXPECT_EQ(host->shownForm->templateUid, QString::fromUtf8(c.code));
        EXPECT_EQ(messages, QStringList{"Template published to the private catalog."});
    }
    const QList<FakeCloudRequest> sent = custom.requestsTo(QStringLiteral("templates/publish"));
    // Stops the test before first() is called on a list that might be empty.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.first().json().value("name", std::string()), "Studio");
    // The shared server is what the EU preset points to. No request there shows that the account's
    // own address decided where the package went.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A package is sent only when the catalog's download would accept it: the
// limit is the download's, and a body one byte over it is refused before
// anything is sent.
TEST_F(TemplatePublisherTest, APackageTheCatalogCouldNotDeliverIsNotSent) {
    // Compares the two defaults, so changing one limit without the other fails here.
    EXPECT_EQ(TemplatePublisher::Environment{}.maxPackageBytes, TemplateCatalogServiceOptions{}.versionBodyCap);
    // The reply has to serve two publishes, the one that measures the body and the one at the
    // exact limit, hence keep().
    server.setFault(QStringLiteral("templates/publish"),
                    FakeCloudFault::answer(200, R"({"ok":true})", "application/json").keep());
    make();
    publish();
    const QList<FakeCloudRequest> first = server.requestsTo(QStringLiteral("templates/publish"));
    ASSERT_EQ(first.size(), 1);
    // The size of a real request body becomes the base of the limits below. `bind` stays false, so
    // the database is unchanged between publishes and later bodies should be of the same size.
    const qint64 size = first.last().body.size();
    const QString before = appMetaDump();

    const struct {
        qint64 limit;
        bool sent;
    } cases[] = {{size - 1, false}, {1, false}, {size, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        messages.clear();
        server.clearRequests();
        // The package limit belongs to the environment, so each case needs a publisher of its own.
        make(20s, c.limit);
        publish();
        EXPECT_EQ(server.requestsTo(QStringLiteral("templates/publish")).size(), c.sent ? 1 : 0);
        const QString refused = TemplatePublisher::tooLargeText(size, c.limit);
        EXPECT_EQ(messages, c.sent ? QStringList{"Template published to the private catalog."} : QStringList{refused});
        EXPECT_EQ(appMetaDump(), before);
    }
    // The size is rounded up to whole megabytes. One byte over 64 MB is told as 65 MB, which
    // avoids a text saying that 64 MB exceeds 64 MB.
    EXPECT_EQ(TemplatePublisher::tooLargeText(64LL * 1024 * 1024 + 1, 64LL * 1024 * 1024),
              "The template is too large to publish (65 MB); the catalog accepts at most 64 MB.");
}

TEST_F(TemplatePublisherTest, AServerThatNeverAnswersEndsThePublishWithATimeout) {
    // The short uniform limit keeps the real waiting time of this test small, as it runs on the
    // process clock.
    make(300ms);
    server.setFault(QStringLiteral("templates/publish"), FakeCloudFault::silent());
    publish();
    EXPECT_EQ(messages, QStringList{"Server response timeout"});
    // Shows that the publish had really begun before it timed out. That it is no longer marked as
    // running is checked inside publish().
    EXPECT_TRUE(publishingSeen);
}

// Through a slow link to a server that works on the package for 25 s (in
// virtual time) before it answers: the wait for the answer starts once the
// package has gone out and is long enough for it, and the late answer is
// told as the success it is.
TEST_F(TemplatePublisherTest, ALateAnswerThroughASlowLinkIsToldAsPublished) {
    FakeCloudThrottle slow(server.port(), 512);
    // The EU endpoint and the account's address must both be the throttle's, so that the account
    // still counts as one on the vendor's server while its traffic takes the slow link.
    apiBase = slow.apiBase();
    prefs.setString(QStringLiteral("cloud_api_url"), slow.apiBase());
    ManualTimerClock clock;
    // The clock and the limits are set before make(), which copies them. The default limits are
    // used instead of a uniform one because their lengths are what is being tested, and virtual
    // time makes them cheap.
    requestClock = &clock;
    limits = TemplatePublisher::defaultLimits();
    server.setFault(QStringLiteral("templates/publish"), FakeCloudFault::held());
    make();

    // The coroutine starts at once and runs until it first has to wait. The task is kept and not
    // awaited yet, and the event loop inside the qWaitFor calls moves it on.
    QCoro::Task<> publishing = publisher->publishCurrentDbAsTemplate();
    // The whole package is at the server and the client waits for the
    // answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("templates/publish")) == 1; }, kWaitGuardMs));
    const qint64 sent = server.requestsTo(QStringLiteral("templates/publish")).last().body.size();
    EXPECT_GT(sent, 4 * 512) << "the package takes several turns of the slow link";
    // The clock may be stepped only after the wait for the answer has been armed, recognised by
    // its length for a body of this size. Stepping earlier would run out a different timer or
    // none, and the 25 s would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.lastDelay() == limits->responseHeadFor(sent); }, kWaitGuardMs));
    clock.step(25s);
    server.releaseHeld(QStringLiteral("templates/publish"));
    // A task can only be moved. Giving it to runToEnd finishes the same publish that was started
    // above.
    ASSERT_FALSE(runToEnd(std::move(publishing)));
    EXPECT_EQ(messages, QStringList{"Template published to the private catalog."});
    EXPECT_FALSE(publisher->publishing());
}

TEST_F(TemplatePublisherTest, AFailedBindLeavesAppMetaAsItWasAndThePublishStands) {
    make();
    host->bind = true;
    // The server's manifest is the one sent; a manifest without its
    // template fingerprint comes from a publisher that did not make one.
    runSql(dbFile, QStringLiteral("INSERT INTO app_meta VALUES ('template_fingerprint', 'kept');"));
    const QString before = appMetaDump();
    TemplatePublishFormData form;
    form.templateUid = QStringLiteral("crm");
    form.version = QStringLiteral("2.0.0");
    const Json incomplete = Json::parse(R"({"schema_fingerprint":"s","meta_fingerprint":"m"})");
    // The manifest lacks template_fingerprint, so the bind must throw, and the snapshot shows that
    // the entries it did have were not written either.
    EXPECT_THROW(TemplatePublisher::bindDbToPublishedTemplate(form, incomplete, *db), StateError);
    EXPECT_EQ(appMetaDump(), before);

    // A failure inside the transaction rolls every entry back.
    letFileTriggersRun(*db->connection());
    // The trigger refuses one key only, so entries written before it are at stake. RAISE(ABORT)
    // undoes just the failing statement and leaves the transaction open in SQLite, so undoing the
    // earlier entries depends on the bind rolling back itself.
    db->connection()->execute(QStringLiteral(
        "CREATE TRIGGER refuse_version BEFORE INSERT ON app_meta WHEN NEW.key = 'template_version'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const Json complete = Json::parse(R"({"schema_fingerprint":"s","meta_fingerprint":"m","template_fingerprint":"t"})");
    EXPECT_ANY_THROW(TemplatePublisher::bindDbToPublishedTemplate(form, complete, *db));
    EXPECT_EQ(appMetaDump(), before);
    // SQLite does not nest transactions, so BEGIN IMMEDIATE would fail if the bind had left its
    // own one open.
    EXPECT_NO_THROW(db->connection()->execute(QStringLiteral("BEGIN IMMEDIATE; COMMIT;")));
}

TEST(TemplatePublishTextsTest, FriendlyErrorsAndPatchBumps) {
    // Several server texts differ by a word, such as template already exists and template version
    // already exists, and must not be taken for each other. Outer spaces and the Exception: prefix
    // are removed before matching, so an unknown error shows only its own words. Another prefix,
    // as in Bad state: odd, stays.
    const std::pair<const char*, const char*> errors[] = {
        {"Exception: invalid credentials", "Invalid username or password."},
        {"Global publish requires admin role", "Global publishing is available only to administrators."},
        {"template already exists", "A template with this code already exists. Choose another code or new version mode."},
        {"Template not found", "Template not found. Check the template code or choose new template mode."},
        {"template version already exists", "This template version is already published."},
        {"template version must increase", "Template version must be higher than the previous one."},
        {"template publish is allowed only for owner or admin",
         "Only the template owner or an administrator can publish a new version."},
        {"base view_template required", "Publishing requires a Base view template."},
        {"schema tables required", "The database has no structure to publish."},
        {"schema_json, meta_json and manifest_json required",
         "Could not build template structure from the current database."},
        {"invalid template_uid", "Template code may contain only Latin letters, digits, '.', '_' or '-'."},
        {"version required", "Enter template version."},
        {"name required", "Enter template name."},
        {"checksum mismatch", "Template checksum mismatch. Publish again."},
        {"  Exception: Forbidden", "Access to template publishing is forbidden."},
        {"Exception: Unauthorized", "Access to template publishing is forbidden."},
        {"Exception: something else ", "something else"},
        {"  ", "Could not publish template."},
        {"Bad state: odd", "Bad state: odd"},
    };
    for (const auto& [error, shown] : errors)
        EXPECT_EQ(TemplatePublisher::friendlyTemplatePublishError(QString::fromUtf8(error)), QString::fromUtf8(shown))
            << error;
    // The last part is raised as a number and never carries over: 1.0.9 becomes 1.0.10, and a lone
    // 7 becomes 8. A last part that is not a plain number, as in 1.0.0-beta, leaves the version as
    // it was.
    const std::pair<const char*, const char*> bumps[] = {
        {"1.0.0", "1.0.1"}, {"1.0.9", "1.0.10"}, {"7", "8"}, {"", "1.0.1"}, {" 2.0.9 ", "2.0.10"},
        {"1.0.0-beta", "1.0.0-beta"}};
    for (const auto& [version, bumped] : bumps)
        EXPECT_EQ(TemplatePublisher::bumpPatchVersion(QString::fromUtf8(version)), QString::fromUtf8(bumped)) << version;
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Answers both questions without cancelling. The code crm is the same for each publish, which
// makes the second one a new version of the first template; only the mode and the version change
// between them.
class LifeCyclePublishHost : public TemplatePublishHost {
public:
    QCoro::Task<std::optional<TemplatePublishFormData>> askPublishForm(TemplatePublishFormData initial) override {
        TemplatePublishFormData answer = initial;
        answer.mode = mode;
        answer.templateUid = QStringLiteral("crm");
        answer.name = QStringLiteral("CRM");
        answer.version = version;
        co_return answer;
    }
    QCoro::Task<bool> askBindPublishedTemplate(TemplatePublishFormData form, bool isDraft) override {
        Q_UNUSED(form);
        Q_UNUSED(isDraft);
        co_return true;
    }
    QString mode;
    QString version;
};

// The catalog's endpoint for every preset: the loopback server. The
// parameters are copied into the coroutine.
QCoro::Task<CloudApiEndpointConfig> lifeCycleEndpoint(QString base, QString key) {
    co_return CloudApiEndpointConfig{base, key};
}

// Only clients is marked with template_seed_data 1, so its two rows travel with the template as
// seed rows, while orders contributes its structure alone. The later checks count on the ids 1 and
// 2.
constexpr const char* kLifeCycleAuthorSql =
    "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT, template_seed_data INTEGER);"
    "CREATE TABLE meta_field (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT, name TEXT);"
    "INSERT INTO meta_entity VALUES ('clients', 'clients', 1), ('orders', 'orders', 0);"
    "INSERT INTO meta_field (entity_key, name) VALUES ('clients', 'id'), ('clients', 'name'),"
    " ('orders', 'id'), ('orders', 'client_id');"
    "CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT);"
    "INSERT INTO clients VALUES (1, 'Acme'), (2, 'Globex');"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, client_id INTEGER);";

// The template's whole life against the loopback cloud: the author
// publishes version 1.0.0, a user installs it and makes the database their
// own (an entity, a field on a template entity, records in the seed table,
// one template record edited), the author publishes 1.1.0 with changed and
// new seed rows, and the user's safe update brings the new version while
// every record and every entity of the user stays visible as it was.
class TemplateLifeCycleTest : public CloudPublishFixture {
protected:
    void SetUp() override {
        CloudPublishFixture::SetUp();
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        // Only the path is kept. The file is opened for each publish and closed after it, which
        // leaves it free for runSql in between.
        author = makeDb(QStringLiteral("author.bq"), QString::fromUtf8(kLifeCycleAuthorSql));
    }
    void TearDown() override {
        sessions.set(nullptr);
        CloudPublishFixture::TearDown();
    }

    // Publishes the author's file as it is at this moment, with a publisher and a session that
    // last for this call only. The provider is cleared before the database is disposed, so it
    // never offers a closed one.
    void publishAuthor(const QString& mode, const QString& version) {
        host->mode = mode;
        host->version = version;
        const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(author);
        sessions.set(std::make_shared<DbSession>(author, 1, db));
        TemplatePublisher::Environment env;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.credentials = &credentials;
        env.host = host;
        env.limits = CloudHttpLimits::uniform(30s);
        env.account.vendorEndpoints = [this](CloudApiPreset) -> CloudApiEndpointConfig {
            return {server.apiBase(), QLatin1String(FakeCloudServer::kApiKey)};
        };
        env.productVersion = [] { return QStringLiteral("2.4.1"); };
        TemplatePublisher publisher(env);
        QStringList said;
        QObject::connect(&publisher, &TemplatePublisher::message, [&said](const QString& text) { said << text; });
        ASSERT_FALSE(runToEnd(publisher.publishCurrentDbAsTemplate()));
        sessions.set(nullptr);
        db->dispose();
        // Success is known by two messages, one for the publish and one for the bind the host
        // agreed to. A failed publish tells only one, and the joined text then names the cause.
        ASSERT_EQ(said.size(), 2) << qPrintable(said.join(u'|'));
    }

    TemplateVersionPayload download(const QString& version) {
        TemplateCatalogService::Options options;
        // A fixed locale keeps the run independent of the machine's settings.
        options.deviceLocale = QLocale(QLocale::English, QLocale::Germany);
        options.endpointForPreset = [base = server.apiBase()](CloudApiPreset) {
            return lifeCycleEndpoint(base, QLatin1String(FakeCloudServer::kApiKey));
        };
        TemplateCatalogService catalog(prefs, credentials, options);
        auto got = runToEnd(catalog.fetchVersionPayload(QStringLiteral("crm"), version,
                                                        std::make_shared<const TemplateCatalogMessages>()));
        // The function returns a value, so the ASSERT macros cannot be used in it. Rethrowing lets
        // the test framework report the download's error as a failure of the calling test.
        if (got.error) std::rethrow_exception(got.error);
        return *got.value;
    }

    // Reads only the first column, so queries that need several join them with || into one text
    // for each row.
    QStringList column(SqliteConnection& c, const QString& sql) {
        QStringList out;
        for (const SqlRow& row : c.query(sql)) out << row.at(0).toText();
        return out;
    }

    QString author;
    DbSessionProvider sessions;
    std::shared_ptr<LifeCyclePublishHost> host = std::make_shared<LifeCyclePublishHost>();
};

}  // namespace

TEST_F(TemplateLifeCycleTest, ASafeUpdateBringsTheNewVersionAndKeepsEverythingTheUserMade) {
    publishAuthor(QStringLiteral("new"), QStringLiteral("1.0.0"));
    const TemplateVersionPayload first = download(QStringLiteral("1.0.0"));
    ASSERT_FALSE(first.schema.value("tables", Json::array()).empty());

    // The user installs 1.0.0 and makes the database their own.
    const QString docs = path(QStringLiteral("docs"));
    TemplateInstallService installer(prefs, [docs] { return docs; });
    const auto installed = runToEnd(installer.install(QStringLiteral("My CRM"),
                                                      {first.manifest, first.schema, first.meta, first.seed},
                                                      std::make_shared<TemplateInstallMessages>(),
                                                      QStringLiteral("crm"), QStringLiteral("1.0.0")));
    ASSERT_EQ(installed.error, nullptr) << qPrintable(failureText(installed.error));
    // The service chooses the file's place and name, so the path is taken from its result and not
    // put together here.
    const QString mine = installed.value->path;
    {
        const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(mine);
        SqliteConnection& c = *db->connection();
        // Row 1 stays untouched, row 2 is edited and row 3 is the user's own, which gives the
        // update one record of each kind to judge. The added table and column are also entered in
        // meta_entity and meta_field, because the warnings below are about metadata.
        c.execute(QStringLiteral(
            "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
            "INSERT INTO notes VALUES (1, 'call Acme');"
            "INSERT INTO meta_entity (entity_key, table_name, template_seed_data) VALUES ('notes', 'notes', 0);"
            "INSERT INTO meta_field (entity_key, name) VALUES ('notes', 'id'), ('notes', 'body');"
            "ALTER TABLE clients ADD COLUMN phone TEXT;"
            "INSERT INTO meta_field (entity_key, name) VALUES ('clients', 'phone');"
            "INSERT INTO clients VALUES (3, 'My own client', '555');"
            "UPDATE clients SET name = 'Globex (mine)' WHERE id = 2;"));
        // The change log keeps no trace of these writes (its sent entries
        // are pruned after a month): the update must tell the user's
        // records from the template's rows without it.
        db->dispose();
    }

    // The author's next version: one seed record renamed, one changed that
    // the user changed too, one whose key the user already took, one new.
    runSql(author, QStringLiteral("UPDATE clients SET name = 'Acme Corp' WHERE id = 1;"
                                  "UPDATE clients SET name = 'Globex Inc' WHERE id = 2;"
                                  "INSERT INTO clients VALUES (3, 'Initech'), (4, 'Umbrella');"));
    publishAuthor(QStringLiteral("new_version"), QStringLiteral("1.1.0"));
    const TemplateVersionPayload next = download(QStringLiteral("1.1.0"));

    // Opened anew from the path after the user's changes, as their connection has been disposed.
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(mine);
    const DbSession session(mine, 2, db);
    const TemplateUpdateService updater;
    const TemplateUpdatePreview preview = updater.preview(TemplateUpdateMessages(), TemplateUpdateMode::safe, next, session);
    // An update that cannot be applied ends the test here with its errors, before apply() is
    // called.
    ASSERT_TRUE(preview.canApply) << qPrintable(preview.errors.join(u'|'));
    // contains() looks for a whole list entry equal to the text, so the exact wording, the counts
    // and the named records are all part of the check.
    EXPECT_TRUE(preview.warnings.contains(
        QStringLiteral("Your own metadata will be kept: entities: notes; fields: clients.phone.")))
        << qPrintable(preview.warnings.join(u'|'));
    EXPECT_TRUE(preview.warnings.contains(QStringLiteral(
        "Seed rows skipped: 1. This DB has its own records under their keys (clients: 3); they will be kept.")))
        << qPrintable(preview.warnings.join(u'|'));
    EXPECT_TRUE(preview.warnings.contains(
        QStringLiteral("Seed rows skipped: 1. They were changed in this DB after the template wrote them "
                       "(clients: 2); they will be kept.")))
        << qPrintable(preview.warnings.join(u'|'));
    // The sum of the two warnings above: client 3, whose key the user had taken, and client 2,
    // which the user had changed.
    EXPECT_EQ(preview.seedRowsSkipped, 2);

    // Gets the same mode, payload and session as the preview, so its effect can be held against
    // what the preview announced.
    updater.apply(TemplateUpdateMessages(), TemplateUpdateMode::safe, next, session);
    SqliteConnection& c = *db->connection();
    EXPECT_EQ(column(c, QStringLiteral("SELECT entity_key FROM meta_entity ORDER BY entity_key")),
              (QStringList{"clients", "notes", "orders"}));
    EXPECT_EQ(column(c, QStringLiteral("SELECT entity_key || '.' || name FROM meta_field ORDER BY 1")),
              (QStringList{"clients.id", "clients.name", "clients.phone", "notes.body", "notes.id", "orders.client_id",
                           "orders.id"}));
    // Client 1 takes the author's new name since the user had not touched it, 2 and 3 stay the
    // user's, and 4 is added. COALESCE is needed because joining a NULL phone with || would make
    // the whole text NULL in SQLite.
    EXPECT_EQ(column(c, QStringLiteral("SELECT id || ':' || name || ':' || COALESCE(phone, '') FROM clients ORDER BY id")),
              (QStringList{"1:Acme Corp:", "2:Globex (mine):", "3:My own client:555", "4:Umbrella:"}));
    EXPECT_EQ(column(c, QStringLiteral("SELECT body FROM notes")), QStringList{"call Acme"});
    // The database must now count as 1.1.0 even though two of the new version's seed rows were
    // skipped.
    EXPECT_EQ(column(c, QStringLiteral("SELECT value FROM app_meta WHERE key = 'template_version'")),
              QStringList{"1.1.0"});
    db->dispose();
}
