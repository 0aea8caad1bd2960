/*
 * Checks how a cloud endpoint is picked from region documents tried in order, and how a single
 * fetch reports its failures. Fake servers supply the documents, endpointOver or the fetcher runs
 * the coroutine to its end, and the resulting base and key are compared with an expected pair. The
 * servers' request logs then show which documents were asked for and how often. The same short
 * limits apply throughout, so a server that stays silent costs a test little time.
 */
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_regions_fetcher.h"
#include "build_config.h"
#include "core/errors/app_exception.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <functional>

namespace {

using namespace std::chrono_literals;

// The 300 ms values keep the silent-server cases short. The last value is the size cap of 1048576
// bytes, which the "over 1 MiB" case passes with its padding alone.
const CloudRegionsFetchLimits kShortRegionLimits{300ms, 300ms, 1024 * 1024};

// Gives a local address where nothing listens. Port 0 lets the system choose a free port, which
// has to be read before close() because a closed server reports none.
QUrl regionDeadUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/brelloquin/cloud-regions.json").arg(port));
}

// A null argument leaves that region out of the document altogether, which is a different case
// from a region present with empty values. With both null the result is {"regions": {}}.
QByteArray regionDoc(const FakeCloudJson& eu, const FakeCloudJson& ru = nullptr) {
    FakeCloudJson regions = FakeCloudJson::object();
    if (!eu.is_null()) regions["EU"] = eu;
    if (!ru.is_null()) regions["RU"] = ru;
    return QByteArray::fromStdString(FakeCloudJson{{"regions", regions}}.dump());
}

// An unexpected error is recorded as a test failure, and the "<failed>" base is returned so the
// caller can go on comparing with a value no case expects.
CloudApiEndpointConfig endpointOver(CloudApiPreset preset, const QList<QUrl>& urls) {
    auto outcome = runToEnd(cloudApiEndpointForPreset(preset, urls, kShortRegionLimits));
    EXPECT_FALSE(outcome.error) << "cloudApiEndpointForPreset must never fail";
    return outcome.value.value_or(CloudApiEndpointConfig{QStringLiteral("<failed>"), {}});
}

// Two different bases let a result show which server's document it was taken from.
const QString kSecondBase = QStringLiteral("https://second.example/brelloquin/api");
const QString kFirstBase = QStringLiteral("https://first.example/brelloquin/api");

// Each row prepares only the first server. Expecting "222" means its document was passed over for
// the second one; any other pair means the first document won, with built-in values filling what
// it lacks or has refused.
TEST(CloudRegionEndpointTest, FirstDocumentWithTheRegionWins) {
    const CloudApiEndpointConfig euBuiltIn = builtInCloudApiEndpoint(CloudApiPreset::eu);
    const CloudApiEndpointConfig ruBuiltIn = builtInCloudApiEndpoint(CloudApiPreset::ru);
    const QString legacyRu = QStringLiteral("https://") + QLatin1String(build_config::kVendorRuHost) + "/api/";
    const QString loopbackBase = QStringLiteral("http://127.0.0.1:1/brelloquin/api");
    // Well-formed JSON with a usable EU entry, so its size is the only ground for passing it over.
    const QByteArray huge = "{\"regions\": {\"EU\": {\"api_base\": \"" + kFirstBase.toUtf8() + "\"}}, \"pad\": \"" +
                            QByteArray(1024 * 1024 + 10, 'x') + "\"}";
    const struct {
        const char* name;
        CloudApiPreset preset;
        std::function<void(FakeCloudServer&)> first;
        CloudApiEndpointConfig expected;
    } cases[] = {
        {"404 moves on",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             // The body would be usable, so the status alone has to rule it out.
             s.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(kFirstBase)}}), 404);
         },
         {kSecondBase, "222"}},
        {"a document without the region moves on",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             s.setRegionsDocument(regionDoc(nullptr, {{"api_base", fakeCloudStd(kFirstBase)}}));
         },
         {kSecondBase, "222"}},
        {"regions not an object",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) { s.setRegionsDocument(R"({"regions": ["EU"]})"); },
         {kSecondBase, "222"}},
        {"region not an object",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) { s.setRegionsDocument(R"({"regions": {"EU": "https://x.example"}})"); },
         {kSecondBase, "222"}},
        {"not an object",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) { s.setRegionsDocument("[1, 2]"); },
         {kSecondBase, "222"}},
        {"invalid UTF-8",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) { s.setRegionsDocument("{\"regions\": {\"EU\": {\"api_key\": \"\xC3\x28\"}}}"); },
         {kSecondBase, "222"}},
        {"over 1 MiB",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) { s.setRegionsDocument(huge); },
         {kSecondBase, "222"}},
        {"never answers",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             // The document is valid too; the silent fault makes the fetch run into its time limit
             // before the second server is tried.
             s.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(kFirstBase)}}));
             s.setFault(QStringLiteral("/brelloquin/cloud-regions.json"), FakeCloudFault::silent());
         },
         {kSecondBase, "222"}},
        {"empty base with a key",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             // A key alone is enough for the document to win. The blank base falls back to the
             // built-in one and " 111 " is trimmed to "111".
             s.setRegionsDocument(regionDoc({{"api_base", ""}, {"api_key", " 111 "}}));
         },
         {euBuiltIn.apiBase, "111"}},
        {"the key as a number",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             // A null base counts like an empty one, and the number 111 is taken as the text
             // "111".
             s.setRegionsDocument(regionDoc({{"api_base", nullptr}, {"api_key", 111}}));
         },
         {euBuiltIn.apiBase, "111"}},
        {"legacy RU address as base",
         CloudApiPreset::ru,
         [&](FakeCloudServer& s) {
             // The old address is recognised despite the spaces around it and its closing slash,
             // and is replaced by the built-in base.
             s.setRegionsDocument(regionDoc(nullptr, {{"api_base", " " + fakeCloudStd(legacyRu) + " "}}));
         },
         {ruBuiltIn.apiBase, ruBuiltIn.apiKey}},
        {"http base of another host refused",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             // Only the base is refused: the key from the same document is still used, and the
             // search does not move on.
             s.setRegionsDocument(regionDoc({{"api_base", "http://first.example/brelloquin/api"}, {"api_key", "111"}}));
         },
         {euBuiltIn.apiBase, "111"}},
        {"http base on loopback kept",
         CloudApiPreset::eu,
         [&](FakeCloudServer& s) {
             s.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(loopbackBase)}, {"api_key", "111"}}));
         },
         {loopbackBase, "111"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New servers for each row keep faults and request counts from carrying over.
        FakeCloudServer first, second, third;
        c.first(first);
        // Both regions are offered here, so this server can take over whichever preset the row
        // asks for.
        second.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(kSecondBase)}, {"api_key", "222"}},
                                            {{"api_base", fakeCloudStd(kSecondBase)}, {"api_key", "222"}}));
        third.setRegionsDocument(regionDoc({{"api_base", "https://third.example/api"}}));
        const CloudApiEndpointConfig got = endpointOver(
            c.preset, {first.regionsDocumentUrl(), second.regionsDocumentUrl(), third.regionsDocumentUrl()});
        EXPECT_EQ(got.apiBase, c.expected.apiBase);
        EXPECT_EQ(got.apiKey, c.expected.apiKey);
        // One request even after a 404 or a timeout: a document that fails is not tried again.
        EXPECT_EQ(first.requests().size(), 1);
        EXPECT_TRUE(third.requests().isEmpty()) << "documents after the winning one are not fetched";
        // The documents are fetched before any endpoint is settled, so no key or token may go out
        // with these requests.
        for (const FakeCloudRequest& r : first.requests() + second.requests()) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_FALSE(r.headers.contains("x-api-key"));
            EXPECT_FALSE(r.headers.contains("authorization"));
        }
    }
}

// Covers a refused connection, a server given no document, and an error page. None of them may
// surface as an error.
TEST(CloudRegionEndpointTest, NoDocumentGivesTheBuiltInPair) {
    FakeCloudServer notFound, broken;
    broken.setRegionsDocument("<html>bad gateway</html>", 502);
    for (const CloudApiPreset preset : {CloudApiPreset::eu, CloudApiPreset::ru}) {
        EXPECT_EQ(endpointOver(preset, {regionDeadUrl(), notFound.regionsDocumentUrl(), broken.regionsDocumentUrl()}),
                  builtInCloudApiEndpoint(preset));
    }
    // One request per preset: each run gets past the dead address and asks both servers.
    EXPECT_EQ(notFound.requests().size(), 2);
    EXPECT_EQ(broken.requests().size(), 2);
}

// The server offers a usable EU entry, yet the custom preset returns an empty config without any
// request.
TEST(CloudRegionEndpointTest, CustomAsksNothing) {
    FakeCloudServer server;
    server.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(kFirstBase)}}));
    EXPECT_EQ(endpointOver(CloudApiPreset::custom, {server.regionsDocumentUrl()}), CloudApiEndpointConfig{});
    EXPECT_TRUE(server.requests().isEmpty());
}

// The address stays the same while its document changes, so a remembered first answer would fail
// the second comparison.
TEST(CloudRegionEndpointTest, EveryCallFetchesAgain) {
    FakeCloudServer server;
    server.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(kFirstBase)}}));
    EXPECT_EQ(endpointOver(CloudApiPreset::eu, {server.regionsDocumentUrl()}).apiBase, kFirstBase);
    server.setRegionsDocument(regionDoc({{"api_base", fakeCloudStd(kSecondBase)}}));
    EXPECT_EQ(endpointOver(CloudApiPreset::eu, {server.regionsDocumentUrl()}).apiBase, kSecondBase);
}

TEST(CloudRegionsFetcherTest, FailuresNameTheirKind) {
    FakeCloudServer server;
    const CloudRegionsFetcher fetcher(kShortRegionLimits);
    // Yields a null pointer when the fetch succeeds. That is why each use asserts it first:
    // rethrowing a null exception_ptr is undefined behaviour.
    const auto failureOf = [&](const QUrl& url) -> std::exception_ptr { return runToEnd(fetcher.fetch(url)).error; };

    server.setRegionsDocument("{}", 500);
    const auto status = failureOf(server.regionsDocumentUrl());
    ASSERT_TRUE(status);
    EXPECT_THROW(std::rethrow_exception(status), HttpException);

    // A bare string is valid JSON, so this failure concerns the shape of the document and not its
    // syntax.
    server.setRegionsDocument("\"text\"");
    const auto notObject = failureOf(server.regionsDocumentUrl());
    ASSERT_TRUE(notObject);
    try {
        std::rethrow_exception(notObject);
    } catch (const FormatException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cloud regions bootstrap is not an object")));
    } catch (...) {
        ADD_FAILURE() << "expected a FormatException";
    }

    server.setFault(QStringLiteral("/brelloquin/cloud-regions.json"), FakeCloudFault::silent());
    const auto silent = failureOf(server.regionsDocumentUrl());
    ASSERT_TRUE(silent);
    EXPECT_THROW(std::rethrow_exception(silent), TimeoutException);

    server.setRegionsDocument(R"({"regions": {}})");
    // The same fetcher works again after three failures. An empty regions object satisfies it;
    // whether a wanted region is there is decided by the endpoint choice.
    const auto good = runToEnd(fetcher.fetch(server.regionsDocumentUrl()));
    ASSERT_FALSE(good.error);
    EXPECT_TRUE(good.value->contains("regions"));
}

}  // namespace
