/*
 * Runs TemplateCatalogService against fake cloud servers on the loopback interface and checks both
 * its results and the requests it sends. A test builds a CatalogWorld, changes its preferences,
 * credentials, options or server faults, asks it for a service, runs one call to its end and then
 * looks at what the servers recorded. Together the tests cover the completion of settings, the
 * fallback from the configured server to the public regions for listings, sign-in, lenient reading
 * of replies, size limits and the encoding of path segments.
 */
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/memory_credential_store.h"
#include "application/templates/template_catalog_service.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/loopback_only_guard.h"
#include "support/coro_wait.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

const QString kCatalogAnn = QStringLiteral("ann@example.org");
const QString kCatalogAnnPassword = QStringLiteral("secret");
const QString kCatalogEuKey = QStringLiteral("eu-key");
const QString kCatalogRuKey = QStringLiteral("ru-key");
// Given to the service as its legacyRuApiKey option; a stored key equal to it has to be replaced
// by the key of the RU endpoint.
const QString kCatalogLegacyKey = QStringLiteral("12345");

// Gives an address where connections are refused: listening on port 0 makes the system pick a free
// port, and closing the probe leaves nobody behind it.
QString catalogDeadBase() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/brelloquin/api").arg(port);
}

// Builds a template that a caller without an account can list, because it is global and published.
// The owner is left at its default, so tests that need a private or deletable template set
// ownerUserId themselves.
FakeCloudModel::Template catalogTemplate(const QString& uid, const QString& name, const QString& category = {},
                                         QList<FakeCloudModel::TemplateVersion> versions = {}) {
    FakeCloudModel::Template t;
    t.uid = uid;
    t.name = name;
    t.category = category;
    t.description = QStringLiteral("Orders and clients");
    t.visibility = QStringLiteral("global");
    t.status = QStringLiteral("published");
    t.versions = std::move(versions);
    return t;
}

// Builds a small package with one table and no rows. The manifest's template_uid is "shop"
// whatever template the version is put in, so tests should not use it to tell templates apart.
FakeCloudModel::TemplateVersion catalogVersion(const QString& version) {
    FakeCloudModel::TemplateVersion v;
    v.version = version;
    v.changelog = QStringLiteral("Changes of ") + version;
    v.schema = Json{{"tables", Json::array({Json{{"name", "orders"}}})}};
    v.meta = Json{{"entities", Json::array()}};
    v.seed = Json::object();
    v.manifest = Json{{"template_uid", "shop"}, {"version", version.toStdString()}};
    return v;
}

// Three loopback clouds: the configured (custom) server and the two public
// regions, which the region document (served by the RU server) points at.
// Each holds one template named after it, so a list tells who answered.
struct CatalogWorld {
    FakeCloudServer configured;
    FakeCloudServer eu;
    FakeCloudServer ru;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore creds;
    TemplateCatalogService::Options options;
    std::shared_ptr<const TemplateCatalogMessages> messages = std::make_shared<TemplateCatalogMessages>();
    // Set by a case whose expected failure names an address made at run time.
    QString expectedFailure;

    // The three servers are members and already have their addresses here, so the region document
    // can be written with the real ports.
    CatalogWorld() {
        eu.addApiKey(kCatalogEuKey);
        ru.addApiKey(kCatalogRuKey);
        configured.addAccount(kCatalogAnn, kCatalogAnnPassword);
        // Versions are listed newest first, because the service reports the first entry as the
        // latest: 1.1 here.
        configured.model().templates[QStringLiteral("shop")] = catalogTemplate(
            QStringLiteral("shop"), QStringLiteral("Shop custom"), QStringLiteral("Sales"),
            {catalogVersion(QStringLiteral("1.1")), catalogVersion(QStringLiteral("1.0"))});
        eu.model().templates[QStringLiteral("shop")] = catalogTemplate(QStringLiteral("shop"), QStringLiteral("Shop EU"));
        ru.model().templates[QStringLiteral("shop")] = catalogTemplate(QStringLiteral("shop"), QStringLiteral("Shop RU"));
        setRegions(eu.apiBase(), ru.apiBase());
        // Short limits, so that cases with a silent server run into their time-out quickly.
        options.limits = CloudHttpLimits{2000ms, 600ms, 600ms, 600ms};
        options.legacyRuApiKey = kCatalogLegacyKey;
        // A device outside Russia; cases that want the RU endpoint as the default replace this
        // locale in their set-up.
        options.deviceLocale = QLocale(QLocale::English, QLocale::Germany);
        // The lambda captures this, so a CatalogWorld must not be copied or moved while its
        // options are in use.
        options.endpointForPreset = [this](CloudApiPreset preset) {
            return cloudApiEndpointForPreset(preset, {ru.regionsDocumentUrl()},
                                             CloudRegionsFetchLimits{1000ms, 1000ms, 1024 * 1024});
        };
    }

    // Replaces the region document for both regions at once. The RU server serves it even when
    // ruBase points elsewhere, so a test can make the RU region unreachable and still have its
    // address looked up.
    void setRegions(const QString& euBase, const QString& ruBase) {
        // The JSON library reads a braced list of pairs that start with a string as an object, so
        // this is {"regions": {"EU": {...}, "RU": {...}}}.
        const Json doc{{"regions",
                        {{"EU", {{"api_base", euBase.toStdString()}, {"api_key", kCatalogEuKey.toStdString()}}},
                         {"RU", {{"api_base", ruBase.toStdString()}, {"api_key", kCatalogRuKey.toStdString()}}}}}};
        ru.setRegionsDocument(QByteArray::fromStdString(doc.dump()));
    }
    // Stores the address in the preferences and the key in the credential store, but no preset.
    // The default key fits the configured server; pointing at the EU server needs kCatalogEuKey as
    // well.
    void configure(const QString& url, const QString& key = QLatin1String(FakeCloudServer::kApiKey)) {
        prefs.setString(QStringLiteral("cloud_api_url"), url);
        waitForTask(creds.write(CredentialStore::kCloudApiKey, key));
    }
    // Just stores the account and sends nothing; the sign-in request comes later, from the service
    // call that needs it. The values are stored untouched, so tests can pass padded or wrong ones.
    void signInAs(const QString& email, const QString& password) {
        prefs.setString(QStringLiteral("cloud_email"), email);
        waitForTask(creds.write(CredentialStore::kCloudPass, password));
    }
    // Builds a new service from the options as they are now, so changes to them must come first.
    // When called inside runToEnd(...), the temporary service lives until the whole expression
    // ends, which covers the run of its task.
    TemplateCatalogService service() { return TemplateCatalogService(prefs, creds, options); }
    // The outcome wraps an optional in another optional. Flattening them makes a failed read and
    // an absent key both come out as nullopt.
    std::optional<QString> storedKey() { return runToEnd(creds.read(CredentialStore::kCloudApiKey)).value.value_or(std::nullopt); }
    int listRequests(FakeCloudServer& server) { return server.requestsTo(QStringLiteral("templates/list")).size(); }
};

// No failure gives an empty text, which lets tests compare against an empty expected failure. An
// AppException gives its message, other standard exceptions their what().
QString catalogFailureText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Keeps the order and any duplicates of the list, so comparisons check both.
QStringList catalogNames(const QList<TemplateCatalogItem>& items) {
    QStringList names;
    for (const TemplateCatalogItem& item : items) names << item.name;
    return names;
}

// Each row changes a fresh world, lists the templates without filters and states who must have
// been asked. The request counts matter as much as the names: they show that a fallback happened,
// or that it did not.
TEST(TemplateCatalogServiceTest, ListingCompletesSettingsAndFallsBackToThePublicServers) {
    struct Asked {
        int configured, eu, ru;
    };
    const struct {
        const char* name;
        std::function<void(CatalogWorld&)> setUp;
        QStringList names;     // expected list, when no failure
        QString failure;       // expected failure text (contained), when one
        Asked asked;           // list requests per server
        std::function<void(CatalogWorld&)> check;
    } cases[] = {
        {"configured server answers",
         [](CatalogWorld& w) { w.configure(w.configured.apiBase()); },
         {QStringLiteral("Shop custom")}, {}, {1, 0, 0},
         [](CatalogWorld& w) {
             EXPECT_EQ(w.prefs.getString(QStringLiteral("cloud_api_url")), w.configured.apiBase());
             // A working address entered by hand must not cause a preset to be stored.
             EXPECT_FALSE(w.prefs.contains(QStringLiteral("cloud_api_preset")));
         }},
        {"no address on a Russian device stores the RU endpoint",
         [](CatalogWorld& w) { w.options.deviceLocale = QLocale(QLocale::Russian, QLocale::Russia); },
         {QStringLiteral("Shop RU")}, {}, {0, 0, 1},
         [](CatalogWorld& w) {
             // All three settings are filled in together, from the region document.
             EXPECT_EQ(w.prefs.getString(QStringLiteral("cloud_api_url")), w.ru.apiBase());
             EXPECT_EQ(w.storedKey(), kCatalogRuKey);
             EXPECT_EQ(w.prefs.getString(QStringLiteral("cloud_api_preset")), QStringLiteral("ru"));
         }},
        {"settings completed stay stored when the request fails",
         [](CatalogWorld& w) {
             w.options.deviceLocale = QLocale(QLocale::Russian, QLocale::Russia);
             // The region document is still served, as the fault covers just the list path. So the
             // settings are completed and stored first, and the request fails afterwards.
             w.ru.setFault(QStringLiteral("templates/list"), FakeCloudFault::answer(502, "<html>Bad gateway</html>"));
         },
         {}, QStringLiteral("Unexpected server response (HTTP 502)"), {0, 0, 1},
         [](CatalogWorld& w) {
             EXPECT_EQ(w.prefs.getString(QStringLiteral("cloud_api_url")), w.ru.apiBase());
             EXPECT_EQ(w.storedKey(), kCatalogRuKey);
         }},
        {"custom preset without an address stores nothing",
         [](CatalogWorld& w) { w.prefs.setString(QStringLiteral("cloud_api_preset"), QStringLiteral("custom")); },
         {}, QStringLiteral("Fill cloud URL and API key."), {0, 0, 0},
         [](CatalogWorld& w) {
             // The preset set up above must still be the sole preference: the failure may not
             // leave half-completed settings behind.
             EXPECT_EQ(w.prefs.keys(), QStringList{QStringLiteral("cloud_api_preset")});
             EXPECT_EQ(w.storedKey(), std::nullopt);
         }},
        {"the legacy RU key is replaced by the preset's key",
         [](CatalogWorld& w) {
             // Just the preset and the old key are stored here, so the address has to be completed
             // along with the key.
             w.prefs.setString(QStringLiteral("cloud_api_preset"), QStringLiteral("ru"));
             waitForTask(w.creds.write(CredentialStore::kCloudApiKey, kCatalogLegacyKey));
         },
         {QStringLiteral("Shop RU")}, {}, {0, 0, 1},
         [](CatalogWorld& w) {
             EXPECT_EQ(w.storedKey(), kCatalogRuKey);
             EXPECT_EQ(w.ru.requestsTo(QStringLiteral("templates/list")).value(0).header("x-api-key"),
                       kCatalogRuKey.toUtf8());
         }},
        {"a wrong password reads with the key alone",
         [](CatalogWorld& w) {
             w.configure(w.configured.apiBase());
             w.signInAs(kCatalogAnn, QStringLiteral("wrong"));
         },
         {QStringLiteral("Shop custom")}, {}, {1, 0, 0},
         [](CatalogWorld& w) {
             // The sign-in was tried once and refused; the list request then went out without an
             // authorization header instead of failing.
             EXPECT_EQ(w.configured.requestsTo(QStringLiteral("auth/login")).size(), 1);
             EXPECT_TRUE(w.configured.requestsTo(QStringLiteral("templates/list")).value(0).header("authorization").isEmpty());
         }},
        {"a stored account reads as that account",
         [](CatalogWorld& w) {
             w.configure(w.configured.apiBase());
             // The stored e-mail is padded on purpose: it must be trimmed before the sign-in, or
             // the account would not be found.
             w.signInAs(QStringLiteral("  ") + kCatalogAnn + QStringLiteral(" "), kCatalogAnnPassword);
             FakeCloudModel::Template mine = catalogTemplate(QStringLiteral("mine"), QStringLiteral("Ann private"));
             mine.visibility = QStringLiteral("private");
             // A private template shows up for its owner, so its name in the list proves that the
             // request was made as this account.
             mine.ownerUserId = w.configured.model().account(kCatalogAnn)->userId;
             w.configured.model().templates[QStringLiteral("mine")] = mine;
         },
         {QStringLiteral("Ann private"), QStringLiteral("Shop custom")}, {}, {1, 0, 0},
         [](CatalogWorld& w) {
             EXPECT_TRUE(w.configured.requestsTo(QStringLiteral("templates/list")).value(0).header("authorization").startsWith("Bearer "));
         }},
        {"unreachable configured server falls back to EU",
         [](CatalogWorld& w) { w.configure(catalogDeadBase()); },
         {QStringLiteral("Shop EU")}, {}, {0, 1, 0}, nullptr},
        {"EU failing too falls back to RU",
         [](CatalogWorld& w) {
             w.configure(catalogDeadBase());
             // The fallback order is EU and then RU; the silent EU server receives its one request
             // before RU is asked.
             w.eu.setFault(QStringLiteral("templates/list"), FakeCloudFault::silent());
         },
         {QStringLiteral("Shop RU")}, {}, {0, 1, 1}, nullptr},
        {"EU as the configured server is not asked twice",
         [](CatalogWorld& w) {
             // The configured address equals the EU region's address, so the EU step is left out:
             // one request there, then RU.
             w.configure(w.eu.apiBase(), kCatalogEuKey);
             w.eu.setFault(QStringLiteral("templates/list"), FakeCloudFault::silent());
         },
         {QStringLiteral("Shop RU")}, {}, {0, 1, 1}, nullptr},
        {"every candidate failing reports the last failure",
         [](CatalogWorld& w) {
             w.configure(catalogDeadBase());
             w.eu.setFault(QStringLiteral("templates/list"), FakeCloudFault::silent());
             const QString deadRu = catalogDeadBase();
             // The RU region now points at a dead address, which is why the RU server counts no
             // list request although it still serves the document.
             w.setRegions(w.eu.apiBase(), deadRu);
             // The last failure names the last address tried. Its port is chosen at run time, so
             // it cannot be written into the table.
             w.expectedFailure = QStringLiteral("uri = ") + deadRu + QStringLiteral("/templates/list");
         },
         {}, {}, {0, 1, 0}, nullptr},
        {"a response head over its limit is a time-out",
         [](CatalogWorld& w) {
             w.configure(w.configured.apiBase());
             w.configured.setFault(QStringLiteral("templates/list"), FakeCloudFault::silent());
             // Endpoints without an address leave nothing to fall back to, so the time-out of the
             // configured server is what the caller sees. Without this the listing would succeed
             // from EU.
             w.options.endpointForPreset = [](CloudApiPreset) -> QCoro::Task<CloudApiEndpointConfig> {
                 co_return CloudApiEndpointConfig{};
             };
         },
         {}, QStringLiteral("Server response timeout"), {1, 0, 0}, nullptr},
        {"a time-out falls back",
         [](CatalogWorld& w) {
             // The same silent server as in the case above, but with the regions available: EU is
             // asked and answers.
             w.configure(w.configured.apiBase());
             w.configured.setFault(QStringLiteral("templates/list"), FakeCloudFault::silent());
         },
         {QStringLiteral("Shop EU")}, {}, {1, 1, 0}, nullptr},
        {"an HTML page is a format error without fallback",
         [](CatalogWorld& w) {
             w.configure(w.configured.apiBase());
             // The server did answer, so no other server is tried; the counts show one request
             // here and none elsewhere.
             w.configured.setFault(QStringLiteral("templates/list"),
                                   FakeCloudFault::answer(200, "<!DOCTYPE html><html>Maintenance</html>"));
         },
         {}, QStringLiteral("Unexpected server response (HTTP 200)"), {1, 0, 0}, nullptr},
        {"an error reply with 500 is an empty list",
         [](CatalogWorld& w) {
             w.configure(w.configured.apiBase());
             // A JSON error object is treated as a reply without templates, even with status 500.
             // That is neither a failure nor a reason to fall back, unlike the HTML page in the
             // case above.
             w.configured.setFault(QStringLiteral("templates/list"),
                                   FakeCloudFault::answer(500, R"({"error": "db down"})", "application/json"));
         },
         {}, {}, {1, 0, 0}, nullptr},
        {"a string among the templates is skipped",
         [](CatalogWorld& w) {
             w.configure(w.configured.apiBase());
             // The string entry is dropped while the object beside it is kept, so one odd entry
             // does not cost the whole list.
             w.configured.setFault(
                 QStringLiteral("templates/list"),
                 FakeCloudFault::answer(200, R"({"templates": ["shop", {"name": "Real", "latest_version": 2}]})",
                                        "application/json"));
         },
         {QStringLiteral("Real")}, {}, {1, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per row, so that stored settings, faults and recorded requests do not leak
        // into the next one.
        CatalogWorld w;
        c.setUp(w);
        // Rows with a failure known in advance use the table; the one that learns its address in
        // the set-up overrides it.
        const QString failure = w.expectedFailure.isEmpty() ? c.failure : w.expectedFailure;
        const auto outcome = runToEnd(w.service().fetchTemplates(std::nullopt, w.messages, QString()));
        if (failure.isEmpty()) {
            EXPECT_FALSE(outcome.error) << catalogFailureText(outcome.error).toStdString();
            // The expectation above does not stop the test, so value_or avoids reading an empty
            // value when the call failed.
            EXPECT_EQ(catalogNames(outcome.value.value_or(QList<TemplateCatalogItem>{})), c.names);
        } else {
            EXPECT_TRUE(catalogFailureText(outcome.error).contains(failure))
                << catalogFailureText(outcome.error).toStdString() << " lacks " << failure.toStdString();
        }
        EXPECT_EQ(w.listRequests(w.configured), c.asked.configured);
        EXPECT_EQ(w.listRequests(w.eu), c.asked.eu);
        EXPECT_EQ(w.listRequests(w.ru), c.asked.ru);
        // Rows without further checks pass nullptr, which makes the function empty; calling it
        // would throw.
        if (c.check) c.check(w);
    }
}

TEST(TemplateCatalogServiceTest, ListingSendsTheTrimmedFiltersAsFormParameters) {
    CatalogWorld w;
    w.configure(w.configured.apiBase());
    // The characters & and + have a meaning of their own in a query. If they were sent unescaped,
    // "Food & drink" would be split into two parameters and the template would not be found.
    w.configured.model().templates[QStringLiteral("a&b")] =
        catalogTemplate(QStringLiteral("a&b"), QStringLiteral("Tea & cakes+"), QStringLiteral("Food & drink"));
    // Both filters are padded with blanks; the server must receive them as "Food & drink" and
    // "cakes+".
    const auto found =
        runToEnd(w.service().fetchTemplates(QStringLiteral(" Food & drink "), w.messages, QStringLiteral("  cakes+ ")));
    ASSERT_FALSE(found.error) << catalogFailureText(found.error).toStdString();
    EXPECT_EQ(catalogNames(*found.value), QStringList{QStringLiteral("Tea & cakes+")});
    const FakeCloudRequest request = w.configured.requestsTo(QStringLiteral("templates/list")).value(0);
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("cakes+"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("category"), QUrl::FullyDecoded),
              QStringLiteral("Food & drink"));

    // Blank filters are not sent at all.
    w.configured.clearRequests();
    ASSERT_FALSE(runToEnd(w.service().fetchTemplates(QStringLiteral("  "), w.messages, QStringLiteral(" "))).error);
    EXPECT_TRUE(w.configured.requestsTo(QStringLiteral("templates/list")).value(0).query.isEmpty());
}

// Reading versions and packages uses the configured server alone, in contrast to the listing.
TEST(TemplateCatalogServiceTest, VersionsAndPayloadComeFromTheConfiguredServer) {
    CatalogWorld w;
    w.configure(w.configured.apiBase());
    const auto detail = runToEnd(w.service().fetchVersions(QStringLiteral("shop"), w.messages));
    ASSERT_FALSE(detail.error) << catalogFailureText(detail.error).toStdString();
    EXPECT_EQ(detail.value->item.name, QStringLiteral("Shop custom"));
    EXPECT_EQ(detail.value->item.latestVersion, QStringLiteral("1.1"));
    ASSERT_EQ(detail.value->versions.size(), 2);
    EXPECT_EQ(detail.value->versions[1].version, QStringLiteral("1.0"));

    const auto payload = runToEnd(w.service().fetchVersionPayload(QStringLiteral("shop"), QStringLiteral("1.0"), w.messages));
    ASSERT_FALSE(payload.error) << catalogFailureText(payload.error).toStdString();
    EXPECT_EQ(payload.value->versionItem.version, QStringLiteral("1.0"));
    // The newest version is 1.1, but a package reply describes the version asked for, so the
    // item's latestVersion is 1.0 here.
    EXPECT_EQ(payload.value->item.latestVersion, QStringLiteral("1.0"));
    EXPECT_EQ(payload.value->schema, catalogVersion(QStringLiteral("1.0")).schema);
    EXPECT_EQ(payload.value->manifest["version"], "1.0");

    // A configured server that cannot be reached is not replaced for these.
    CatalogWorld down;
    down.configure(catalogDeadBase());
    EXPECT_TRUE(runToEnd(down.service().fetchVersions(QStringLiteral("shop"), down.messages)).error);
    // Both counts must be zero for the sum to be. For the RU server just the versions path is
    // counted, as that server may also be asked for the region document.
    EXPECT_EQ(down.eu.requests().size() + down.ru.requestsTo(QStringLiteral("templates/shop/versions")).size(), 0);
}

// Runs the lenient reading of replies through the whole service, including error statuses: a JSON
// error object with 500 or 404 gives empty data and no failure.
TEST(TemplateCatalogServiceTest, OddRepliesReadAsEmptyData) {
    const struct {
        const char* name;
        const char* path;
        QByteArray body;
        int status;
        // Exactly one of the two functions is set in a row, and it decides which call is made:
        // fetchVersions or fetchVersionPayload.
        std::function<void(const TemplateCatalogDetail&)> versions;
        std::function<void(const TemplateVersionPayload&)> payload;
    } cases[] = {
        {"an empty versions list", "templates/shop/versions",
         R"({"template": {"name": "Shop"}, "versions": []})", 200,
         [](const TemplateCatalogDetail& d) {
             EXPECT_TRUE(d.versions.isEmpty());
             EXPECT_EQ(d.item.latestVersion, QString());
             EXPECT_EQ(d.item.minAppVersion, std::nullopt);
             EXPECT_EQ(d.item.changelog, std::nullopt);
             // The reply names no uid, so the requested one is used.
             EXPECT_EQ(d.item.templateUid, QStringLiteral("shop"));
         },
         nullptr},
        {"an error with 500", "templates/shop/versions", R"({"error": "broken"})", 500,
         [](const TemplateCatalogDetail& d) {
             EXPECT_TRUE(d.versions.isEmpty());
             EXPECT_EQ(d.item.name, QStringLiteral("Template"));
         },
         nullptr},
        {"a schema array and seed_json", "templates/shop/version/1.0",
         R"({"template": {}, "version": {"version": "1.0"}, "schema": [{"name": "t"}],
             "seed_json": {"t": [{"id": 1}]}, "manifest": "text", "meta": [1]})",
         200, nullptr,
         [](const TemplateVersionPayload& p) {
             // The bare array became the tables member of an object, and the seed was taken from
             // seed_json.
             EXPECT_EQ(p.schema, Json({{"tables", Json::array({Json{{"name", "t"}}})}}));
             EXPECT_EQ(p.seed, Json({{"t", Json::array({Json{{"id", 1}}})}}));
             // A text and an array in place of objects both read as empty objects.
             EXPECT_EQ(p.manifest, Json::object());
             EXPECT_EQ(p.meta, Json::object());
         }},
        {"an error with 404", "templates/shop/version/1.0", R"({"error": "template version not found"})", 404,
         nullptr,
         [](const TemplateVersionPayload& p) {
             EXPECT_EQ(p.schema, Json::object());
             EXPECT_EQ(p.seed, Json::object());
             // The two records differ on purpose: versionItem stays empty because the reply held
             // no version, while the item falls back to the version asked for.
             EXPECT_EQ(p.versionItem.version, QString());
             EXPECT_EQ(p.item.latestVersion, QStringLiteral("1.0"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogWorld w;
        w.configure(w.configured.apiBase());
        // The path has to match the call that the row makes, or the server would answer with its
        // own data instead.
        w.configured.setFault(QLatin1String(c.path), FakeCloudFault::answer(c.status, c.body, "application/json"));
        if (c.versions) {
            const auto outcome = runToEnd(w.service().fetchVersions(QStringLiteral("shop"), w.messages));
            ASSERT_FALSE(outcome.error) << catalogFailureText(outcome.error).toStdString();
            c.versions(*outcome.value);
        } else {
            const auto outcome =
                runToEnd(w.service().fetchVersionPayload(QStringLiteral("shop"), QStringLiteral("1.0"), w.messages));
            ASSERT_FALSE(outcome.error) << catalogFailureText(outcome.error).toStdString();
            c.payload(*outcome.value);
        }
    }
}

// The cap is on the body of a version package and applies to each request by itself.
TEST(TemplateCatalogServiceTest, VersionPackagesOverTheirCapAreRefused) {
    CatalogWorld w;
    w.configure(w.configured.apiBase());
    // Must be set before service() is called, since the service is built from the options.
    w.options.versionBodyCap = 4096;
    FakeCloudModel::TemplateVersion big = catalogVersion(QStringLiteral("2.0"));
    // The note alone is 8192 bytes, twice the cap of 4096, so version 2.0 is over it whatever the
    // rest of the package adds, while version 1.0 stays below.
    big.seed = Json{{"orders", Json::array({Json{{"note", std::string(8192, 'x')}}})}};
    w.configured.model().templates[QStringLiteral("shop")].versions.prepend(big);

    // The list and the small version still pass; only the package is capped.
    ASSERT_FALSE(runToEnd(w.service().fetchVersionPayload(QStringLiteral("shop"), QStringLiteral("1.0"), w.messages)).error);
    const auto outcome = runToEnd(w.service().fetchVersionPayload(QStringLiteral("shop"), QStringLiteral("2.0"), w.messages));
    // The failure must be the client's own text for a body that is too large, not a JSON error
    // from a reply cut short.
    EXPECT_TRUE(catalogFailureText(outcome.error).contains(CloudHttpClient::tooLargeText()))
        << catalogFailureText(outcome.error).toStdString();
}

// A uid or version may hold characters that structure a URL. They have to be escaped, so that the
// server sees one segment and finds the template under its exact uid: a slash becomes %2F, a
// question mark %3F, an equals sign %3D and a hash sign %23.
TEST(TemplateCatalogServiceTest, UidAndVersionTravelAsOnePathSegmentEach) {
    const struct {
        QString uid;
        QString version;
        QString encodedUid;
        QString encodedVersion;
    } cases[] = {
        {QStringLiteral("../../cloud/delete"), QStringLiteral("1.0"), QStringLiteral("..%2F..%2Fcloud%2Fdelete"),
         QStringLiteral("1.0")},
        {QStringLiteral("a/b?c=1#x"), QStringLiteral("2/../3"), QStringLiteral("a%2Fb%3Fc%3D1%23x"),
         QStringLiteral("2%2F..%2F3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid.toStdString());
        CatalogWorld w;
        w.configure(w.configured.apiBase());
        w.signInAs(kCatalogAnn, kCatalogAnnPassword);
        FakeCloudModel::Template t = catalogTemplate(c.uid, QStringLiteral("Odd"), {}, {catalogVersion(c.version)});
        // Makes the signed-in account the owner, as the deletion at the end is done in its name.
        t.ownerUserId = w.configured.model().account(kCatalogAnn)->userId;
        w.configured.model().templates[c.uid] = t;
        TemplateCatalogService service = w.service();

        const auto detail = runToEnd(service.fetchVersions(c.uid, w.messages));
        ASSERT_FALSE(detail.error) << catalogFailureText(detail.error).toStdString();
        EXPECT_EQ(detail.value->item.name, QStringLiteral("Odd"));
        const auto payload = runToEnd(service.fetchVersionPayload(c.uid, c.version, w.messages));
        ASSERT_FALSE(payload.error) << catalogFailureText(payload.error).toStdString();
        EXPECT_EQ(payload.value->versionItem.version, c.version);
        // deleteTemplate gives no value, so runToEnd returns just the exception pointer; null
        // means success.
        ASSERT_FALSE(runToEnd(service.deleteTemplate(c.uid, w.messages)));
        EXPECT_EQ(w.configured.model().templates.count(c.uid), 0u);

        QStringList paths;
        // Sign-in requests are left out, as how many there are is not the point here; the other
        // paths must match in number and order.
        for (const FakeCloudRequest& r : w.configured.requests())
            if (r.encodedPath != QLatin1String("auth/login")) paths << r.encodedPath;
        EXPECT_EQ(paths, (QStringList{QStringLiteral("templates/%1/versions").arg(c.encodedUid),
                                      QStringLiteral("templates/%1/version/%2").arg(c.encodedUid, c.encodedVersion),
                                      QStringLiteral("templates/%1/delete").arg(c.encodedUid)}));
        // A question mark that was not escaped would have started a query, and the path would have
        // been cut there.
        for (const FakeCloudRequest& r : w.configured.requests()) EXPECT_TRUE(r.query.isEmpty());
    }
}

// Segments that URLs resolve away (dots) or drop (empty) are never sent.
TEST(TemplateCatalogServiceTest, DotAndEmptySegmentsAreRefusedUnsent) {
    // In each row exactly one of the two segments is refused; the other is an ordinary value.
    const struct {
        QString uid;
        QString version;
    } cases[] = {
        {QStringLiteral(".."), QStringLiteral("1.0")},
        {QStringLiteral("."), QStringLiteral("1.0")},
        {QString(), QStringLiteral("1.0")},
        {QStringLiteral("shop"), QStringLiteral("..")},
        {QStringLiteral("shop"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid.toStdString() + " / " + c.version.toStdString());
        CatalogWorld w;
        w.configure(w.configured.apiBase());
        w.signInAs(kCatalogAnn, kCatalogAnnPassword);
        TemplateCatalogService service = w.service();
        const QString expected = QStringLiteral("Not a template path segment: \"%1\"");
        // The text quotes the refused segment: the version when the uid is "shop", otherwise the
        // uid.
        EXPECT_EQ(catalogFailureText(runToEnd(service.fetchVersionPayload(c.uid, c.version, w.messages)).error),
                  expected.arg(c.uid == QLatin1String("shop") ? c.version : c.uid));
        // These two calls take no version, so they can be refused just for the uid. With "shop"
        // they would go through, and the template would really be deleted.
        if (c.uid != QLatin1String("shop")) {
            EXPECT_EQ(catalogFailureText(runToEnd(service.fetchVersions(c.uid, w.messages)).error), expected.arg(c.uid));
            EXPECT_EQ(catalogFailureText(runToEnd(service.deleteTemplate(c.uid, w.messages))), expected.arg(c.uid));
        }
        // An account is stored, so this also shows that the check comes before the sign-in.
        EXPECT_TRUE(w.configured.requests().isEmpty());
        EXPECT_EQ(w.configured.model().templates.count(QStringLiteral("shop")), 1u);
    }
}

// Success takes a reply whose ok is the boolean true; the text "true" does not count. The server's
// own error text is passed on when there is one, and a general message is used otherwise.
TEST(TemplateCatalogServiceTest, DeleteSignsInAndReadsTheReply) {
    const struct {
        const char* name;
        std::optional<QByteArray> reply;  // none: the server's own answer
        // Whether an account is stored before the call.
        bool account;
        QString failure;
        // Deletions that reach the server; sign-ins are not counted.
        int deleteRequests;
    } cases[] = {
        {"deleted", std::nullopt, true, {}, 1},
        {"no stored e-mail", std::nullopt, false, QStringLiteral("Fill cloud account settings."), 0},
        {"ok false without error", QByteArray(R"({"ok": false})"), true, QStringLiteral("Template delete failed"), 1},
        {"ok as text is not ok", QByteArray(R"({"ok": "true"})"), true, QStringLiteral("Template delete failed"), 1},
        {"the server's error", QByteArray(R"({"ok": false, "error": "forbidden"})"), true, QStringLiteral("forbidden"),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogWorld w;
        w.configure(w.configured.apiBase());
        if (c.account) w.signInAs(kCatalogAnn, kCatalogAnnPassword);
        // Set in every row, so a row that fails does not do so because the template belongs to
        // somebody else.
        w.configured.model().templates[QStringLiteral("shop")].ownerUserId =
            w.configured.model().account(kCatalogAnn)->userId;
        // The fault answers in place of the server's own handling, so the template stays in the
        // model in these rows.
        if (c.reply)
            w.configured.setFault(QStringLiteral("templates/shop/delete"),
                                  FakeCloudFault::answer(200, *c.reply, "application/json"));
        const std::exception_ptr error = runToEnd(w.service().deleteTemplate(QStringLiteral("shop"), w.messages));
        // Expects no failure when the text is empty, as catalogFailureText gives an empty string
        // for a null pointer.
        EXPECT_EQ(catalogFailureText(error), c.failure);
        const QList<FakeCloudRequest> deletes = w.configured.requestsTo(QStringLiteral("templates/shop/delete"));
        ASSERT_EQ(deletes.size(), c.deleteRequests);
        // Without a stored e-mail the call stops before any request, the sign-in included.
        if (!c.account) {
            EXPECT_TRUE(w.configured.requests().isEmpty());
        }
        if (!deletes.isEmpty()) {
            EXPECT_EQ(deletes[0].method, "POST");
            EXPECT_TRUE(deletes[0].header("authorization").startsWith("Bearer "));
            // The uid travels in the path, so the body is an empty object rather than no body at
            // all.
            EXPECT_EQ(deletes[0].json(), Json::object());
        }
        // Exactly one row deletes, the one without a failure text; in the others the template must
        // still be there.
        EXPECT_EQ(w.configured.model().templates.count(QStringLiteral("shop")), c.failure.isEmpty() ? 0u : 1u);
    }
}

// Blanks around an e-mail are taken as typing slips, but in a password they may be part of it, so
// they must reach the server unchanged.
TEST(TemplateCatalogServiceTest, SignInSendsThePasswordAsStoredAndTheEmailTrimmed) {
    CatalogWorld w;
    w.configure(w.configured.apiBase());
    w.configured.addAccount(QStringLiteral("bob@example.org"), QStringLiteral(" pass word "));
    w.signInAs(QStringLiteral("  bob@example.org "), QStringLiteral(" pass word "));
    const auto outcome = runToEnd(w.service().fetchTemplates(std::nullopt, w.messages, QString()));
    ASSERT_FALSE(outcome.error) << catalogFailureText(outcome.error).toStdString();
    const QList<FakeCloudRequest> logins = w.configured.requestsTo(QStringLiteral("auth/login"));
    ASSERT_EQ(logins.size(), 1);
    // Compared as a whole, so a further member in the sign-in body would fail the test too.
    EXPECT_EQ(logins[0].json(), Json({{"email", "bob@example.org"}, {"password", " pass word "}}));
    EXPECT_TRUE(w.configured.requestsTo(QStringLiteral("templates/list"))[0].header("authorization").startsWith("Bearer "));
}

// The address is plain http and not on the loopback interface, unlike the fake servers of the
// other tests. Both calls must stop with the client's insecure-address text, although the account
// and key are stored.
TEST(TemplateCatalogServiceTest, NoCredentialsGoToAPlainHttpAddress) {
    LoopbackOnlyGuard& guard = LoopbackOnlyGuard::install();
    // Taken first, so that the check further down sees just what this test caused.
    const QStringList before = guard.takeViolations();
    CatalogWorld w;
    w.configure(QStringLiteral("http://cloud.example.test/brelloquin/api"));
    w.signInAs(kCatalogAnn, kCatalogAnnPassword);
    const auto list = runToEnd(w.service().fetchTemplates(std::nullopt, w.messages, QString()));
    EXPECT_EQ(catalogFailureText(list.error), CloudHttpClient::insecureAddressText());
    EXPECT_EQ(catalogFailureText(runToEnd(w.service().deleteTemplate(QStringLiteral("shop"), w.messages))),
              CloudHttpClient::insecureAddressText());
    // Nothing left the process: neither the sign-in nor the read was tried.
    EXPECT_TRUE(guard.takeViolations().isEmpty());
    // The listing does not fall back either: a refused address is reported instead of being
    // replaced by the EU server.
    EXPECT_TRUE(w.eu.requests().isEmpty());
    // Connections recorded before this test began are reported here as well, so that they are not
    // lost by having been taken from the guard.
    for (const QString& v : before) ADD_FAILURE() << "left for " << v.toStdString();
}

// The two values are judged differently, in line with how they are sent: an e-mail of blanks
// counts as absent because it is trimmed, while a password of one blank counts as present.
TEST(TemplateCatalogServiceTest, StoredAccountNeedsBothEmailAndPassword) {
    const struct {
        // With nullopt the setting is not written at all, which differs from writing an empty
        // text.
        std::optional<QString> email;
        std::optional<QString> password;
        bool expected;
    } cases[] = {
        {QStringLiteral("ann@example.org"), QStringLiteral("secret"), true},
        {QStringLiteral("  "), QStringLiteral("secret"), false},
        {QStringLiteral("ann@example.org"), QString(), false},
        {QStringLiteral("ann@example.org"), QStringLiteral(" "), true},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.value_or(QStringLiteral("<none>")).toStdString());
        CatalogWorld w;
        if (c.email) w.prefs.setString(QStringLiteral("cloud_email"), *c.email);
        if (c.password) waitForTask(w.creds.write(CredentialStore::kCloudPass, *c.password));
        // The value is an optional, so a call that failed and left it unset does not pass for
        // false.
        EXPECT_EQ(runToEnd(w.service().hasStoredAccountCredentials()).value, c.expected);
        // The question is answered from the stored settings, without trying to sign in.
        EXPECT_TRUE(w.configured.requests().isEmpty());
    }
}

}  // namespace
