/*
 * Sends JSON nested 10000 and 100000 levels deep through eight outside channels and checks that
 * each ends in its operation's own outcome with the linked database unchanged. Each parameterised
 * case builds the deep text as a plain string, splices it into an otherwise ordinary document, has
 * the loopback server answer with it and runs the matching operation. A snapshot taken before is
 * compared afterwards, and an ordinary sync pass must then succeed. Two further tests check that
 * secrets in failed sync replies stay out of log and stored state, and exactly where the bounded
 * parser's nesting limit lies.
 */
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_http_client.h"
#include "application/db/last_db_store.h"
#include "application/storage/private_temporary_folder.h"
#include "application/templates/template_catalog_service.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/update/app_update_service.h"
#include "cloud_sync_pass_fixture.h"
#include "core/utils/bounded_json.h"
#include "support/scoped_tmpdir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Where a hostile document arrives from the loopback server.
enum class Channel {
    syncFailure,      // a failed cloud/sync reply, as its `error`
    syncChange,       // an incoming change's column value
    dumpRow,          // a cloud/dump row value, read while it streams
    templateDefault,  // a template package's column `default`
    templateSeed,     // a seed row value of a package
    templateMeta,     // a metadata row member of a package
    regionDocument,   // a region document's `api_base`
    updateFeed,       // the update feed's `latest`
};

// One generated case: the channel, how many levels to nest and which bracket to nest with. The
// three together also form the test's name, so each combination may occur only once.
struct DeepCase {
    Channel channel;
    int depth;
    char open;  // '[' nested arrays, '{' nested objects
};

// Gives the first part of the generated test name. GoogleTest accepts only letters, digits and
// underscores there, and two channels sharing a name would collide.
std::string deepChannelName(Channel c) {
    switch (c) {
    case Channel::syncFailure: return "SyncFailure";
    case Channel::syncChange: return "SyncChange";
    case Channel::dumpRow: return "DumpRow";
    case Channel::templateDefault: return "TemplateDefault";
    case Channel::templateSeed: return "TemplateSeed";
    case Channel::templateMeta: return "TemplateMeta";
    case Channel::regionDocument: return "RegionDocument";
    case Channel::updateFeed: return "UpdateFeed";
    }
    // The switch has no default, so a compiler can warn when a new channel lacks a name; this line
    // only serves values outside the enumerators.
    return {};
}

// `depth` nested arrays ([[[…]]]) or objects ({"a":{"a":…{}}}).
std::string deepJson(int depth, char open) {
    std::string out;
    if (open == '[') {
        out.append(size_t(depth), '[');
        out.append(size_t(depth), ']');
        return out;
    }
    // Each level but the innermost takes five opening characters and one closing brace, and the
    // innermost takes two, so six per level is enough. Depth 3 gives {"a":{"a":{}}}, 14 characters
    // against 18 reserved.
    out.reserve(size_t(depth) * 6);
    for (int i = 1; i < depth; ++i) out += R"({"a":)";
    out += "{}";
    // The innermost pair is already closed, so one brace fewer than depth is due. The object form
    // needs a depth of at least 1: at 0 the count would turn into a huge unsigned number.
    out.append(size_t(depth - 1), '}');
    return out;
}

// The JSON text of `doc` with the string "@deep@" replaced by `deep`: the
// deep value is never a tree in the test either.
QByteArray withDeep(const Json& doc, const std::string& deep) {
    std::string text = doc.dump();
    // The marker includes its quotes, so the replacement takes the place of the whole JSON string
    // and stands as a bare array or object. Without them the brackets would stay inside a string
    // and add no nesting.
    const std::string marker = R"("@deep@")";
    const size_t at = text.find(marker);
    // ASSERT cannot be used in a function that returns a value, so a missing marker is recorded
    // here and the text goes out unchanged. Only the first marker is replaced.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, marker.size(), deep);
    return QByteArray::fromStdString(text);
}

FakeCloudFault jsonAnswer(int status, QByteArray body) {
    return FakeCloudFault::answer(status, std::move(body), "application/json");
}

QString deepFailureText(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so success gets a text of its own, which the
    // callers' message checks then reject.
    if (!error) return QStringLiteral("(no failure)");
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// A linked database synced once with the loopback cloud; each case sends
// one document nested far deeper than any format through one channel and
// checks that it ends in that operation's failure form, that the process
// goes on, and that the database holds what it held.
class OutsideJsonDepthTest : public CloudSyncPassTest, public ::testing::WithParamInterface<DeepCase> {
protected:
    void SetUp() override {
        CloudSyncPassTest::SetUp();
        QDir().mkpath(dir().path() + QStringLiteral("/tmp"));
        tmp.emplace(dir().path() + QStringLiteral("/tmp"));
        // One synced row gives the cases something to lose, and the finished pass sets the cloud
        // keys that content() reads. If this pass fails, the case stops here instead of comparing
        // against a half-linked database.
        write(QStringLiteral("a"), {{"title", "Local"}, {"qty", 2}});
        const auto first = runSync();
        ASSERT_TRUE(first && first->error().isEmpty());
    }
    void TearDown() override {
        // The base is torn down while the temporary folder is still in place; tmp is released only
        // afterwards.
        CloudSyncPassTest::TearDown();
        tmp.reset();
    }

    // What the database holds: its tables, the record rows and the keys
    // that a pass moves on success.
    QString content() {
        // The parts are joined into one string, so a single comparison covers them all. The sorted
        // queries keep equal content equal as text. The cloud_sync_* state keys are left out on
        // purpose, since a failed pass is expected to change them.
        QStringList out;
        for (const SqlRow& r :
             exec().rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
            out.append(r.value(QStringLiteral("name")).toText());
        // Only orders is compared row by row; other tables count by name, which still shows one
        // created or dropped on the way.
        for (const SqlRow& r : exec().rawQuery(QStringLiteral("SELECT id FROM orders ORDER BY id")))
            out.append(r.value(QStringLiteral("id")).toText() + QLatin1Char('=') +
                       row(r.value(QStringLiteral("id")).toText()));
        for (const char* key : {"schema_version", "cloud_last_seq", "cloud_instance_uid"})
            out.append(QLatin1String(key) + QLatin1Char('=') + meta(key));
        return out.join(QLatin1Char('|'));
    }

    // A cloud/sync reply with one incoming change of `orders` whose `note`
    // is the deep value.
    QByteArray syncReplyWithChange(const std::string& deep) {
        // One past the server's sequence makes this a new change. Taking it would move
        // cloud_last_seq or add the row "deep", and either would show in content().
        const qint64 seq = cloudDb().serverSeq + 1;
        const Json change{{"seq", seq},
                          {"table", "orders"},
                          {"id", "deep"},
                          {"op", "upsert"},
                          {"data", {{"id", "deep"}, {"note", "@deep@"}}},
                          {"changed_fields", {"note"}},
                          {"device_id", 7}};
        // All else in the reply is well formed: it carries the cloud's own schema version and
        // instance uid, and both sequence fields agree with the one change on a last page. That
        // leaves the nesting as the reason to refuse it.
        const Json reply{{"ok", true},
                         {"maintenance", false},
                         {"schema_version", cloudDb().schemaVersion},
                         {"server_seq", seq},
                         {"page_last_seq", seq},
                         {"has_more", false},
                         {"cloud_instance_uid", cloudDb().instanceUid.toStdString()},
                         {"change_results", Json::array()},
                         {"changes", Json::array({change})},
                         {"conflicts", Json::array()},
                         {"applied", 0},
                         {"skipped", 0}};
        return withDeep(reply, deep);
    }

    // A cloud/dump reply of the orders table with one row whose `note` is
    // the deep value.
    static QByteArray dumpWithRow(const std::string& deep) {
        const Json columns = Json::array({{{"name", "id"}, {"type", "text"}, {"pk", true}},
                                          {{"name", "title"}, {"type", "text"}},
                                          {{"name", "qty"}, {"type", "integer"}},
                                          {{"name", "note"}, {"type", "text"}}});
        // The row "z" does not exist locally, so a dump applied in spite of its deep value would
        // show in content().
        const Json dump{{"ok", true},
                        {"schema", {{"tables", Json::array({{{"name", "orders"}, {"columns", columns}}})}}},
                        {"meta", Json::object()},
                        {"data", {{"orders", Json::array({{{"id", "z"}, {"note", "@deep@"}}})}}},
                        {"manifest", {{"tables", Json::array()}}}};
        return withDeep(dump, deep);
    }

    // A version reply of the template "shop" whose package carries the deep
    // value at the case's place.
    static QByteArray templateVersionWith(Channel channel, const std::string& deep) {
        // The marker goes into exactly one of three places, picked by the channel. Any other
        // channel would leave the package without a marker, which withDeep() reports as a failure.
        Json id{{"name", "id"}, {"type", "integer"}, {"pk", true}};
        Json name{{"name", "name"}, {"type", "text"}};
        if (channel == Channel::templateDefault) name["default"] = "@deep@";
        Json seedRow{{"id", 1}, {"name", "Ann"}};
        if (channel == Channel::templateSeed) seedRow["name"] = "@deep@";
        Json metaRow{{"key", "note"}, {"value", "x"}};
        if (channel == Channel::templateMeta) metaRow["value"] = "@deep@";
        const Json appMeta =
            Json::array({{{"name", "key"}, {"type", "text"}, {"pk", true}}, {{"name", "value"}, {"type", "text"}}});
        const Json reply{{"template", {{"template_uid", "shop"}, {"name", "Shop"}}},
                         {"version", {{"version", "1.0"}}},
                         {"manifest", {{"template_uid", "shop"}}},
                         {"schema",
                          {{"tables", Json::array({{{"name", "app_meta"}, {"columns", appMeta}},
                                                   {{"name", "people"}, {"columns", Json::array({id, name})}}})}}},
                         {"meta", {{"app_meta", Json::array({metaRow})}}},
                         {"seed", {{"people", Json::array({seedRow})}}}};
        return withDeep(reply, deep);
    }

    // The catalog download and install the catalog page runs; the install
    // is reached only when the download gives a package.
    void downloadAndInstall(const QByteArray& body) {
        server->setFault(QStringLiteral("templates/shop/version/1.0"), jsonAnswer(200, body));
        TemplateCatalogService catalog(prefs, credentials);
        const auto messages = std::make_shared<const TemplateCatalogMessages>();
        auto payload = runToEnd(catalog.fetchVersionPayload(QStringLiteral("shop"), QStringLiteral("1.0"), messages));
        // This is an EXPECT so that a package that was read after all still goes on to the
        // installer, and the run shows what the install does with it.
        EXPECT_TRUE(payload.error) << "a package nested this deep was read";
        EXPECT_TRUE(deepFailureText(payload.error).contains(QLatin1String("Unexpected server response (HTTP 200)")))
            << deepFailureText(payload.error).left(300).toStdString();
        if (!payload.error) {
            TemplateInstallService installer(prefs, [this] { return documents(); });
            TemplateInstallService::Package package{payload.value->manifest, payload.value->schema, payload.value->meta,
                                                    payload.value->seed};
            // The result is dropped because reaching this point has already failed the test; the
            // caller then checks for files and catalogue entries left behind.
            runToEnd(installer.install(QStringLiteral("Shop"), std::move(package),
                                       std::make_shared<const TemplateInstallMessages>(), QStringLiteral("shop"),
                                       QStringLiteral("1.0")));
        }
    }
    QString documents() const { return dir().path() + QStringLiteral("/documents"); }

    // Optional because it can only be built in SetUp(), once its folder exists, and has to be
    // released at a chosen point in TearDown().
    std::optional<ScopedTmpDir> tmp;
};

// Runs one channel's operation and checks its particular outcome inside the switch. The checks
// after the switch are shared: the content is as before, and an ordinary pass succeeds.
TEST_P(OutsideJsonDepthTest, EndsInTheOperationsFailureAndLeavesTheDatabaseAsItWas) {
    const DeepCase c = GetParam();
    const std::string deep = deepJson(c.depth, c.open);
    // Makes sure the text really exceeds the limit; if the limit were raised past these depths,
    // the case would otherwise prove nothing.
    ASSERT_TRUE(BoundedJson::nestsDeeperThan(deep, BoundedJson::kMaxDepth));
    const QString before = content();

    switch (c.channel) {
    case Channel::syncFailure: {
        // The reply is a refusal already, so the pass fails either way. What matters is the
        // reason: it must name the unreadable JSON, not an error taken from the reply.
        const Json reply{{"ok", false}, {"error", "@deep@"}};
        server->setFault(QStringLiteral("cloud/sync"), jsonAnswer(200, withDeep(reply, deep)));
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
        EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_api_failed:invalid_json_response"));
        break;
    }
    case Channel::syncChange: {
        // A single unreadable change refuses the whole reply. The change is not skipped on its
        // own, so the sequence position stays where it was.
        server->setFault(QStringLiteral("cloud/sync"), jsonAnswer(200, syncReplyWithChange(deep)));
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
        EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("sync_api_failed:invalid_json_response"));
        break;
    }
    case Channel::dumpRow: {
        // An answer the reader refuses is no dump: writes stay blocked with
        // the reply map's error until a dump applies.
        const QStringList staged = QDir(PrivateTemporaryFolder::path()).entryList({QStringLiteral("bq_dump_*")});
        // A cloud schema version that differs from the local one is what makes this pass ask for a
        // dump.
        cloudDb().schemaVersion = 2;
        server->setFault(QStringLiteral("cloud/dump"), jsonAnswer(200, dumpWithRow(deep)));
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("maintenance"));
        EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("invalid_json_response"));
        EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
        // The listing is compared with the one taken before the pass, not with an empty one, so
        // files already there do not matter but a staged dump left by this pass does.
        EXPECT_EQ(QDir(PrivateTemporaryFolder::path()).entryList({QStringLiteral("bq_dump_*")}), staged);
        break;
    }
    case Channel::templateDefault:
    case Channel::templateSeed:
    case Channel::templateMeta: {
        downloadAndInstall(templateVersionWith(c.channel, deep));
        // Neither a database file nor a catalogue entry may remain from a package that was
        // refused.
        EXPECT_TRUE(QDir(documents() + QStringLiteral("/databases")).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(LastDbStore(prefs).loadDbList().isEmpty());
        break;
    }
    // The one channel whose operation does not fail: an unreadable region document yields the
    // built-in EU endpoint. The document's api_key is readable on its own, so the full comparison
    // also shows that no part of it was mixed in.
    case Channel::regionDocument: {
        const Json doc{{"regions", {{"EU", {{"api_base", "@deep@"}, {"api_key", "region-key"}}}}}};
        server->setRegionsDocument(withDeep(doc, deep));
        const auto endpoint = runToEnd(
            cloudApiEndpointForPreset(CloudApiPreset::eu, {server->regionsDocumentUrl()}, CloudRegionsFetchLimits{}));
        ASSERT_FALSE(endpoint.error);
        EXPECT_EQ(*endpoint.value, builtInCloudApiEndpoint(CloudApiPreset::eu));
        break;
    }
    case Channel::updateFeed: {
        const QString path = QStringLiteral("/brelloquin/files/appcast.json");
        const Json feed{{"check_interval_days", 3}, {"latest", "@deep@"}};
        server->setFault(path, jsonAnswer(200, withDeep(feed, deep)).keep());
        AppUpdateServiceOptions options;
        // Both feeds point at the same document, so trying the other region's feed cannot turn the
        // failure into a success.
        options.feeds.euFeedUrl = server->url(path);
        options.feeds.ruFeedUrl = server->url(path);
        options.requestTimeout = std::chrono::seconds(20);
        // A store of its own starts empty, so any key found afterwards came from this refresh.
        // Even the readable check_interval_days beside the deep value must not be kept.
        MemoryPreferenceStore feedPrefs;
        AppUpdateService updates(feedPrefs, options);
        const auto result = runToEnd(updates.refreshNow());
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(deepFailureText(result.error).startsWith(QLatin1String("Appcast is not valid JSON")))
            << deepFailureText(result.error).toStdString();
        EXPECT_TRUE(feedPrefs.keys().isEmpty());
        server->clearFault(path);
        break;
    }
    }

    EXPECT_EQ(content(), before);
    // The process goes on: the next pass with ordinary answers succeeds (and
    // applies the cloud's dump where one was due).
    server->clearFault(QStringLiteral("cloud/sync"));
    // Runs for every channel, including those that never touched the sync. For the dump case it
    // also shows that the write block set to 1 above is lifted again.
    const auto next = runSync();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->error().isEmpty()) << next->error().toStdString();
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
}

std::vector<DeepCase> deepCases() {
    std::vector<DeepCase> out;
    // Eight channels, two depths and two bracket kinds make 32 cases. A new channel has to be
    // added to this list as well as to the enum, or it is never run.
    for (Channel channel : {Channel::syncFailure, Channel::syncChange, Channel::dumpRow, Channel::templateDefault,
                            Channel::templateSeed, Channel::templateMeta, Channel::regionDocument, Channel::updateFeed})
        for (int depth : {10000, 100000})
            for (char open : {'[', '{'}) out.push_back({channel, depth, open});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Documents, OutsideJsonDepthTest, ::testing::ValuesIn(deepCases()),
                         [](const ::testing::TestParamInfo<DeepCase>& info) {
                             // Builds names such as SyncChange10000Arrays, which can be used to
                             // run one case alone.
                             return deepChannelName(info.param.channel) + std::to_string(info.param.depth) +
                                    (info.param.open == '[' ? "Arrays" : "Objects");
                         });

}  // namespace

namespace {

// A failed cloud/sync reply whose secrets reach the sync log line and the
// stored detail only masked, in every form a server may send them.
class CloudSyncReplySecretsTest : public CloudSyncPassTest {};

TEST_F(CloudSyncReplySecretsTest, NoTokenOfAFailedReplyReachesTheLogOrTheStoredDetail) {
    // Must come before the passes, since the log lines they write are part of what is checked.
    setLogging(true);
    // The forms differ in where the secret sits: under token keys in different letter cases, in a
    // free text, in nested headers, in JSON held inside a string, and as key=value in an error
    // message. All share the word SECRET, so one search finds any of them.
    const char* replies[] = {
        R"({"ok":false,"view_token":"SECRET-1","access_token":"SECRET-2"})",
        R"({"ok":false,"Token":"SECRET-3","LEASE_TOKEN":"SECRET-4"})",
        R"({"ok":false,"note":"Bearer SECRET-5"})",
        R"({"ok":false,"headers":{"Authorization":"Bearer SECRET-6","X-Api-Key":"SECRET-7"}})",
        R"({"ok":false,"body":"{\"token\":\"SECRET-8\",\"refresh_token\":\"SECRET-9\"}"})",
        R"({"ok":false,"error":"denied for token=SECRET-10"})",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::answer(200, reply, "application/json"));
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
        const QString detail = meta("cloud_sync_detail");
        // An empty detail would pass the search below without proving any masking; the check for a
        // "sync: failed" line does the same for the log.
        EXPECT_FALSE(detail.isEmpty());
        EXPECT_FALSE(detail.contains(QLatin1String("SECRET"))) << detail.toStdString();
        EXPECT_FALSE(meta("cloud_sync_reason").contains(QLatin1String("SECRET")));
        runToEnd(service->debugLog(QStringLiteral("end")));
        const QStringList lines = logLines();
        ASSERT_FALSE(lines.filter(QStringLiteral("sync: failed")).isEmpty());
        for (const QString& line : lines) EXPECT_FALSE(line.contains(QLatin1String("SECRET"))) << line.toStdString();
    }
}

}  // namespace

namespace {


// The depth counts the outermost and innermost arrays alike: nestedArrays(2) is [[]].
std::string nestedArrays(int depth, const std::string& inner = {}) {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

// The innermost {} counts as a level, so the loop adds one fewer: nestedObjects(3) is
// {"k":{"k":{}}}.
std::string nestedObjects(int depth) {
    std::string out;
    for (int i = 1; i < depth; ++i) out += R"({"k":)";
    out += "{}";
    return out + std::string(size_t(depth - 1), '}');
}

// [[[1]],[[1]],…]: many arrays, three levels deep.
std::string manyShallowArrays(int count) {
    // A count of 2 gives [[[1]],[[1]]]. A count of 1000 opens 2001 arrays but never more than
    // three at once, which tells a depth count from a count of all brackets.
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += i ? ",[[1]]" : "[[1]]";
    return out + "]";
}

// The limit counts arrays and objects outside strings; a document at the
// limit reads whole, one level more is refused like malformed text.
TEST(BoundedJsonTest, NestingUpToTheLimitReadsAndBeyondIsRefused) {
    constexpr int kMax = BoundedJson::kMaxDepth;
    // Cases sit on both sides of the limit. An object around kMax arrays is kMax + 1 levels and
    // refused. After an escaped quote the brackets still belong to the string, so only the outer
    // array counts. After an escaped backslash the next quote does end the string, so the arrays
    // behind it count, and with the outer one they exceed the limit.
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nestedArrays(kMax), true},
        {"arrays one deeper", nestedArrays(kMax + 1), false},
        {"objects at the limit", nestedObjects(kMax), true},
        {"objects one deeper", nestedObjects(kMax + 1), false},
        {"mixed one deeper", R"({"a":)" + nestedArrays(kMax) + "}", false},
        {"a hundred thousand levels", nestedArrays(100000), false},
        {"brackets inside a string do not count", R"({"a":")" + std::string(5000, '[') + R"("})", true},
        {"an escaped quote keeps the string open", R"(["\")" + std::string(200, '[') + R"(", 1])", true},
        {"an escaped backslash ends the string at its quote", R"(["\\",)" + nestedArrays(kMax) + "]", false},
        {"many shallow arrays in sequence", manyShallowArrays(1000), true},
        {"malformed", "[1,", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedJson::Json parsed = BoundedJson::parse(std::string_view(c.text));
        // Too deep, malformed and empty texts all come back as a discarded value, with no
        // exception to catch.
        EXPECT_EQ(!parsed.is_discarded(), c.accepted);
        if (c.accepted) {
            // The library's own parser is asked only about accepted texts, so it never meets the
            // deep ones. Equality shows that a document at the limit is read whole and not cut
            // off.
            EXPECT_EQ(parsed, BoundedJson::Json::parse(c.text));
        }
    }
}

}  // namespace
