/*
 * Runs the account plan service against two loopback cloud servers and compares, for each
 * scenario, what the caller gets and what is left in the stores. A scenario sets up connection
 * settings, calls the service through small helpers that turn each result into one line of text,
 * and may change the server's accounts, faults or settings between or during calls. Afterwards the
 * preferences and credentials are rendered as text too, so a missing or an unwanted write shows up
 * as a difference. A separate table test covers the mapping from an address to its official
 * region.
 */
#include "application/cloud/account_authentication_exception.h"
#include "application/cloud/account_plan_cache.h"
#include "application/cloud/account_plan_service.h"
#include "application/cloud/memory_credential_store.h"
#include "core/prefs/memory_preference_store.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The accounts are registered with these lower-case e-mails, so a login with another spelling
// depends on the service's own normalisation.
const QString kAnn = QStringLiteral("ann@example.org");
const QString kBob = QStringLiteral("bob@example.org");
const QString kAnnPassword = QStringLiteral("secret");
// The .invalid domain is reserved and never resolves, so a request sent to the ru preset by
// mistake cannot reach a server.
const QString kRuVendorBase = QStringLiteral("https://ru.vendor.invalid/brelloquin/api");

// Two loopback clouds, one standing in for the vendor's EU server and one
// for a custom server, each with the accounts of Ann and Bob (storage limits
// 5000 and 7000 bytes tell the servers apart), and the service over
// in-memory stores.
struct AccountWorld {
    FakeCloudServer vendor;
    FakeCloudServer custom;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore creds;
    // Works on the two stores above, where scenarios change settings between calls. Declared last,
    // it is destroyed before the stores and servers it was built with.
    std::unique_ptr<AccountPlanService> service;

    AccountWorld() {
        // Ann is added before Bob on both servers, which gives the ids that the expected texts
        // rely on: user=1 for Ann and user=2 for Bob.
        for (FakeCloudServer* server : {&vendor, &custom}) {
            server->addAccount(kAnn, kAnnPassword);
            server->addAccount(kBob, QStringLiteral("bob-pass"));
        }
        // Bob's limit is left alone, so his entries show the fake server's default of 104857600.
        vendor.setStorageLimit(kAnn, 5000);
        custom.setStorageLimit(kAnn, 7000);
        AccountPlanServiceOptions options;
        // Short enough to keep the silent-server scenario quick, yet well above the 600 ms for
        // which changeDuringRequest holds back an answer.
        options.policy.limits = CloudHttpLimits::uniform(1500ms);
        // Makes the eu preset point at the loopback vendor server, so its address counts as a
        // vendor base. The lambda captures this, so an AccountWorld must stay where it was built.
        options.vendorEndpoints = [this](CloudApiPreset preset) -> CloudApiEndpointConfig {
            if (preset == CloudApiPreset::eu) return {vendor.apiBase(), QLatin1String(FakeCloudServer::kApiKey)};
            if (preset == CloudApiPreset::ru) return {kRuVendorBase, QStringLiteral("ru-key")};
            return {};
        };
        service = std::make_unique<AccountPlanService>(prefs, creds, options);
    }

    // Writes the connection as settings would hold it: address and e-mail in the preferences, API
    // key and password in the credential store. It waits for both credential writes, so a service
    // call that follows sees the complete connection.
    void configure(const QString& url, const QString& email, const QString& password = kAnnPassword,
                   const QString& apiKey = QLatin1String(FakeCloudServer::kApiKey)) {
        prefs.setString(QStringLiteral("cloud_api_url"), url);
        prefs.setString(QStringLiteral("cloud_email"), email);
        waitForTask(creds.write(CredentialStore::kCloudApiKey, apiKey));
        waitForTask(creds.write(CredentialStore::kCloudPass, password));
    }
    // The password stays Ann's whatever e-mail is passed. Passing kBob therefore suits only
    // scenarios that never log in as Bob; the others call configure with his own password.
    void configureVendor(const QString& email = kAnn) { configure(vendor.apiBase(), email); }
    void configureCustom(const QString& email = kAnn) { configure(custom.apiBase(), email); }

    // Plants a vendor identity without any login, so the token can be a text that no server has
    // issued.
    void storeIdentity(const QString& region, const QString& email, const QString& token) {
        prefs.setBool(QStringLiteral("bq_account_explicit"), true);
        prefs.setString(QStringLiteral("bq_account_region"), region);
        prefs.setString(QStringLiteral("bq_account_email"), email);
        waitForTask(creds.write(CredentialStore::kAccountToken, token));
    }

    // Addresses and tokens in a form a test can expect: the two servers'
    // bases as EU and CUSTOM, a token the vendor accepts as the account it
    // belongs to.
    QString readable(QString text) const {
        // The servers' addresses are known only at run time, so they are replaced by fixed names
        // before a comparison.
        text.replace(vendor.apiBase(), QStringLiteral("EU"));
        text.replace(custom.apiBase(), QStringLiteral("CUSTOM"));
        return text;
    }
    // Looks the token up on both servers and names its owner. A token that neither knows is
    // returned as it is, so a planted "kept-token" appears literally in the expected text.
    QString tokenText(const QString& token) {
        for (auto [server, name] : {std::pair{&vendor, "eu"}, std::pair{&custom, "custom"}}) {
            if (const auto user = server->model().userForToken(token)) {
                const auto* account = server->model().accountById(*user);
                return QStringLiteral("%1 token of %2").arg(QLatin1String(name), account ? account->email : QString());
            }
        }
        return token.isEmpty() ? QStringLiteral("no token") : token;
    }

    // What the stores hold of the account service: the vendor identity and
    // every cache entry.
    QString stored() {
        // The identity comes first and the cache entries follow, joined by "; ". Empty stores give
        // "nothing".
        QStringList parts;
        QStringList entries;
        // The explicit flag decides whether an identity exists. Without it, a remaining region,
        // e-mail or token is reported as left-overs, so an identity cleared only in part cannot
        // pass for "nothing".
        if (prefs.getBool(QStringLiteral("bq_account_explicit")).value_or(false)) {
            // The read yields an optional inside an optional: the outer one is empty when the read
            // failed, the inner one when no token is stored. Both end up as "no token".
            parts << QStringLiteral("identity %1 %2 (%3)")
                         .arg(prefs.getString(QStringLiteral("bq_account_region")).value_or(QStringLiteral("?")),
                              prefs.getString(QStringLiteral("bq_account_email")).value_or(QStringLiteral("?")),
                              tokenText(runToEnd(creds.read(CredentialStore::kAccountToken))
                                            .value.value_or(std::nullopt)
                                            .value_or(QString())));
        } else if (prefs.contains(QStringLiteral("bq_account_region")) ||
                   prefs.contains(QStringLiteral("bq_account_email")) ||
                   runToEnd(creds.read(CredentialStore::kAccountToken)).value.value_or(std::nullopt)) {
            parts << QStringLiteral("identity left-overs");
        }
        // The scope starts after the "cloud::" part, so the longer prefix is the one cut off
        // before decoding.
        const QString prefix = AccountPlanCache::kKeyPrefix + QStringLiteral("cloud::");
        for (const QString& key : prefs.keys()) {
            if (!key.startsWith(AccountPlanCache::kKeyPrefix)) continue;
            // Takes the scope back out of the key, so that the entry's own scope can be checked
            // against the key it lies under.
            const QString scope = QString::fromUtf8(
                QByteArray::fromBase64(key.mid(prefix.size()).toLatin1(), QByteArray::Base64UrlEncoding));
            const QByteArray value = prefs.getString(key).value_or(QString()).toUtf8();
            // Parses without exceptions: broken text gives a discarded value, which is not an
            // object and so stays "unreadable".
            const Json entry = Json::parse(value.constBegin(), value.constEnd(), nullptr, false);
            QString numbers = QStringLiteral("unreadable");
            // An entry whose scope does not match its key is also called unreadable, as when Bob's
            // entry lies under Ann's key.
            if (entry.is_object() && entry.value("scope", std::string()) == scope.toStdString()) {
                // dump() keeps the JSON type visible: an unknown number prints as null, and a
                // number stored as text would show its quotes.
                numbers = QStringLiteral("user=%1 used=%2 limit=%3")
                              .arg(QString::fromStdString(entry["user_id"].dump()),
                                   QString::fromStdString(entry["storage_used"].dump()),
                                   QString::fromStdString(entry["storage_limit"].dump()));
            }
            entries << QStringLiteral("cache %1 %2")
                           .arg(readable(scope).replace(QLatin1Char('\n'), QLatin1Char(' ')), numbers);
        }
        // Sorting makes the text independent of the order in which the store lists its keys, so
        // Ann's entry comes before Bob's on the same server.
        entries.sort();
        parts << entries;
        return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
    }

    // Counts every login the server has received so far. Scenarios compare the count before and
    // after a call to prove that a token was reused.
    int loginsAt(FakeCloudServer& server) const { return int(server.requestsTo(QStringLiteral("auth/login")).size()); }
    // Adds up both servers, so a request sent to the wrong one is noticed as well.
    int requestCount() const { return int(vendor.requests().size() + custom.requests().size()); }
};

// Rethrows the stored exception to reach its type. An AppException gives its own text, such as
// "HttpException: Account service unavailable"; the fixed text for the rest matches no expected
// outcome.
QString accountFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (...) {
        return QStringLiteral("<unknown failure>");
    }
}

QString accountInfoText(const AccountPlanInfo& info) {
    // An unknown number reads as "-" here, while stored() shows the same gap in a cache entry as
    // null.
    const auto number = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    return QStringLiteral("used=%1 limit=%2").arg(number(info.storageUsed), number(info.storageLimit));
}

// The outcome of each operation as one line.
QString checkOf(AccountWorld& w, std::optional<AccountConnectionSession>* session = nullptr) {
    // A check can end in three ways, kept apart in the text: it fails with an exception, finishes
    // without a session ("none"), or yields a session.
    auto outcome = runToEnd(w.service->checkConfiguredAccount());
    if (outcome.error) return accountFailureText(outcome.error);
    if (!outcome.value->has_value()) return QStringLiteral("none");
    const AccountConnectionSession& s = **outcome.value;
    // Filled only on success. Callers that dereference the session afterwards depend on the check
    // having succeeded.
    if (session) *session = s;
    return QStringLiteral("session %1 %2 %3 (%4)")
        .arg(w.readable(s.credentials.base), s.credentials.email, accountInfoText(s.accountInfo), w.tokenText(s.token));
}

// The service returns this session as a map of strings, not as an AccountConnectionSession, so the
// fields are fetched by key.
QString vendorSessionOf(AccountWorld& w) {
    auto outcome = runToEnd(w.service->authenticatedSession());
    if (outcome.error) return accountFailureText(outcome.error);
    if (!outcome.value->has_value()) return QStringLiteral("none");
    const QMap<QString, QString>& s = **outcome.value;
    return QStringLiteral("vendor %1 %2 (%3)")
        .arg(w.readable(s.value(QStringLiteral("base"))), s.value(QStringLiteral("apiKey")),
             w.tokenText(s.value(QStringLiteral("token"))));
}

// Without refresh the numbers come from the cache and no request is made; with refresh the server
// is asked first.
QString loadOf(AccountWorld& w, bool refresh) {
    auto outcome = runToEnd(w.service->load(refresh));
    if (outcome.error) return accountFailureText(outcome.error);
    return QStringLiteral("load ") + accountInfoText(*outcome.value);
}

// The operation has no result value, so runToEnd hands back just the exception, null on success.
QString useOf(AccountWorld& w) {
    const std::exception_ptr error = runToEnd(w.service->useConfiguredAccount());
    return error ? accountFailureText(error) : QStringLiteral("used");
}

// Takes the session of an earlier check, whose token is used in place of a new login.
QString statisticsOf(AccountWorld& w, const AccountConnectionSession& session) {
    const std::exception_ptr error = runToEnd(w.service->refreshCloudStatistics(session));
    return error ? accountFailureText(error) : QStringLiteral("refreshed");
}

// Runs `change` once the request to `path` has reached the server, while
// its answer is held back.
void changeDuringRequest(FakeCloudServer& server, const QString& path, std::function<void()> change) {
    // The answer takes 600 ms and the timer looks every 5 ms, so the change falls between the
    // request's arrival and its answer. The caller starts the service call afterwards; the timer
    // fires while that call is being waited for.
    server.setFault(path, FakeCloudFault::delayed(600));
    // The server is the timer's parent, so a timer whose request never comes is deleted along with
    // the server.
    auto* poll = new QTimer(&server);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &server, path, change] {
        // Any recorded request to the path counts, so the helper must be set up before the first
        // one. With an earlier request on record, the change would come at the first tick.
        if (server.requestsTo(path).isEmpty()) return;
        // Stopped before the change runs, because the change may itself wait for a task, and a
        // timer still running could fire again during that wait.
        poll->stop();
        poll->deleteLater();
        change();
    });
    poll->start();
}

// One row of the table: the steps to run on a fresh world, the text they return and the text of
// stored() afterwards. The two texts are compared separately, so a call that returns the right
// result but writes too much still fails.
struct AccountScenario {
    const char* name;
    std::function<QString(AccountWorld&)> run;  // the outcome of each step, joined by " | "
    QString expectedOutcome;
    QString expectedStored;
};

TEST(AccountPlanServiceTest, ScenariosAgainstTheLoopbackCloud) {
    // The common text for an answer that is neither usable nor a rejection. Unlike a rejection, it
    // leaves an existing cache entry in place.
    const QString unavailable = QStringLiteral("HttpException: Account service unavailable");
    const QString rejected = QStringLiteral("AccountAuthenticationException");
    const AccountScenario scenarios[] = {
        {"an e-mail is trimmed and lower-cased for the login, the identity and the cache",
         [](AccountWorld& w) {
             // Both the surrounding blanks and the capitals must go. The login body is read back
             // below, since the session alone would not show what was sent.
             w.configureVendor(QStringLiteral("  Ann@Example.ORG "));
             const QString check = checkOf(w);
             const Json login = w.vendor.requestsTo(QStringLiteral("auth/login")).value(0).json();
             return check + QStringLiteral(" | login as ") + QString::fromStdString(login.value("email", ""));
         },
         "session EU ann@example.org used=0 limit=5000 (eu token of ann@example.org) | login as ann@example.org",
         "identity eu ann@example.org (eu token of ann@example.org); cache EU ann@example.org user=1 used=0 "
         "limit=5000"},
        {"a password with blanks around it is sent unchanged",
         [](AccountWorld& w) {
             // Sets the server's password to the same text with its blanks. Trimming it like the
             // e-mail would make the login fail.
             w.vendor.model().account(kBob)->password = QStringLiteral("  bob pass ");
             w.configure(w.vendor.apiBase(), kBob, QStringLiteral("  bob pass "));
             const QString check = checkOf(w);
             const Json login = w.vendor.requestsTo(QStringLiteral("auth/login")).value(0).json();
             return check + QStringLiteral(" | password [") + QString::fromStdString(login.value("password", "")) +
                    QLatin1Char(']');
         },
         "session EU bob@example.org used=0 limit=104857600 (eu token of bob@example.org) | password [  bob pass ]",
         "identity eu bob@example.org (eu token of bob@example.org); cache EU bob@example.org user=2 used=0 "
         "limit=104857600"},
        {"an address ending in // gives the same base and cache entry",
         [](AccountWorld& w) {
             w.configureCustom();
             const QString plain = checkOf(w);
             // Both checks must show the same base, and the store must hold one entry: a base that
             // kept the slashes would give a second scope and a second key.
             w.prefs.setString(QStringLiteral("cloud_api_url"), w.custom.apiBase() + QStringLiteral("//"));
             return plain + QStringLiteral(" | ") + checkOf(w);
         },
         "session CUSTOM ann@example.org used=0 limit=7000 (custom token of ann@example.org) | "
         "session CUSTOM ann@example.org used=0 limit=7000 (custom token of ann@example.org)",
         "cache CUSTOM ann@example.org user=1 used=0 limit=7000"},
        {"a check against a vendor base replaces the stored token",
         [](AccountWorld& w) {
             // The stale token is unknown to the server, so the check can succeed only by logging
             // in with the password, after which the new token takes its place.
             w.storeIdentity(QStringLiteral("eu"), kAnn, QStringLiteral("stale-token"));
             w.configureVendor();
             return checkOf(w);
         },
         "session EU ann@example.org used=0 limit=5000 (eu token of ann@example.org)",
         "identity eu ann@example.org (eu token of ann@example.org); cache EU ann@example.org user=1 used=0 "
         "limit=5000"},
        {"after a switch to a custom server the vendor sign-in uses the stored token, without a password",
         [](AccountWorld& w) {
             w.configureVendor();
             const QString check = checkOf(w);
             // The configured account is now Bob on the custom server, so a vendor session for Ann
             // can come only from the stored identity.
             w.configureCustom(kBob);
             const int loginsBefore = w.loginsAt(w.vendor);
             const QString vendor = vendorSessionOf(w);
             return check + QStringLiteral(" | ") + vendor +
                    QStringLiteral(" | new logins %1").arg(w.loginsAt(w.vendor) - loginsBefore);
         },
         "session EU ann@example.org used=0 limit=5000 (eu token of ann@example.org) | "
         "vendor EU fake-cloud-key (eu token of ann@example.org) | new logins 0",
         "identity eu ann@example.org (eu token of ann@example.org); cache EU ann@example.org user=1 used=0 "
         "limit=5000"},
        {"saving a vendor-base connection with another e-mail clears the identity",
         [](AccountWorld& w) {
             w.configureVendor();
             const QString check = checkOf(w);
             // Bob's own password is needed here, because the last step really logs in as him.
             w.configure(w.vendor.apiBase(), kBob, QStringLiteral("bob-pass"));
             // Saving must drop Ann's identity, or the sign-in that follows would still return her
             // token. That sign-in caches Bob's numbers but stores no identity for him, and Ann's
             // cache entry survives.
             const QString use = useOf(w);
             return check + QStringLiteral(" | ") + use + QStringLiteral(" | ") + vendorSessionOf(w);
         },
         "session EU ann@example.org used=0 limit=5000 (eu token of ann@example.org) | used | "
         "vendor EU fake-cloud-key (eu token of bob@example.org)",
         "cache EU ann@example.org user=1 used=0 limit=5000; cache EU bob@example.org user=2 used=0 "
         "limit=104857600"},
        {"saving a custom connection keeps the identity",
         [](AccountWorld& w) {
             // No server knows this token. It survives because saving a custom connection does not
             // touch the vendor identity.
             w.storeIdentity(QStringLiteral("eu"), kAnn, QStringLiteral("kept-token"));
             w.configureCustom(kBob);
             return useOf(w);
         },
         "used", "identity eu ann@example.org (kept-token)"},
        {"a cache entry of another e-mail is ignored",
         [](AccountWorld& w) {
             w.configureCustom();
             // The base and the e-mail are enough, since the cache key uses nothing else.
             AccountCredentials ann{w.custom.apiBase(), {}, kAnn, {}, {}, {}};
             AccountCredentials bob = ann;
             bob.email = kBob;
             // Saves a valid entry for Bob, then moves its text under Ann's key, so only the scope
             // inside the entry gives the mismatch away.
             AccountPlanCache(w.prefs).save(bob, 2, {10, 20});
             w.prefs.setString(AccountPlanCache::cacheKey(ann),
                               w.prefs.getString(AccountPlanCache::cacheKey(bob)).value_or(QString()));
             w.prefs.remove(AccountPlanCache::cacheKey(bob));
             // The foreign entry gives no numbers and triggers no request. It is not deleted
             // either: the expected store still lists it as unreadable.
             const QString load = loadOf(w, false);
             return load + QStringLiteral(" | requests %1").arg(w.requestCount());
         },
         "load used=- limit=- | requests 0", "cache CUSTOM ann@example.org unreadable"},
        {"the login's user id 0 wins over the subscription's 7",
         [](AccountWorld& w) {
             w.configureCustom();
             // An id of 0 is present but not usable, as the cache saves only for positive ids. If
             // the service fell back to the subscription's 7, the check would succeed and store an
             // entry.
             w.custom.setFault(
                 QStringLiteral("auth/login"),
                 FakeCloudFault::answer(200, R"({"token": "t-1", "user": {"id": 0}})", "application/json"));
             w.custom.setFault(QStringLiteral("account/subscription"),
                               FakeCloudFault::answer(200, R"({"subscription": {"user_id": 7}})", "application/json"));
             return checkOf(w);
         },
         unavailable, "nothing"},
        {"a subscription answer 204 without a body is no account data",
         [](AccountWorld& w) {
             w.configureCustom();
             // The login succeeds and only the account read comes back empty, which means
             // unavailable. The next scenario has the empty body at the login, where it means a
             // rejection.
             w.custom.setFault(QStringLiteral("account/subscription"),
                               FakeCloudFault::answer(204, QByteArray(), "application/json"));
             return checkOf(w);
         },
         unavailable, "nothing"},
        {"a login answer without a body is a rejection",
         [](AccountWorld& w) {
             w.configureCustom();
             w.custom.setFault(QStringLiteral("auth/login"), FakeCloudFault::of(FakeCloudFault::Kind::emptyBody));
             return checkOf(w);
         },
         rejected, "nothing"},
        {"user ids and storage numbers given as text are read as integers",
         [](AccountWorld& w) {
             w.configureCustom();
             // The token is a number and the user is not an object. The token must become the text
             // "42", and with no id in the login the subscription's id is used.
             w.custom.setFault(QStringLiteral("auth/login"),
                               FakeCloudFault::answer(200, R"({"token": 42, "user": "none"})", "application/json"));
             // " 9 " is trimmed and read as 9 and "12" as 12, while 1.5 is no integer and leaves
             // the limit unknown: "-" in the session, null in the cache.
             w.custom.setFault(
                 QStringLiteral("account/subscription"),
                 FakeCloudFault::answer(
                     200,
                     R"({"subscription": {"user_id": " 9 "}, "storage": {"used_bytes": "12", "limit_bytes": 1.5}})",
                     "application/json"));
             const QString check = checkOf(w);
             // The header shows that the numeric token was also sent in its text form.
             return check + QStringLiteral(" | bearer ") +
                    QString::fromUtf8(
                        w.custom.requestsTo(QStringLiteral("account/subscription")).value(0).header("authorization"));
         },
         "session CUSTOM ann@example.org used=12 limit=- (42) | bearer Bearer 42",
         "cache CUSTOM ann@example.org user=9 used=12 limit=null"},
        {"a rejected stored vendor token fails every time and keeps the identity",
         [](AccountWorld& w) {
             w.configureVendor();
             const QString check = checkOf(w);
             // Leaves a working custom account configured, to show that a rejected vendor token
             // does not make the sign-in fall back to it.
             w.configureCustom();
             w.vendor.invalidateTokens();
             const QString first = vendorSessionOf(w);
             // The second call must fail in the same way: the first failure neither deletes the
             // token nor replaces it by a new login.
             return check + QStringLiteral(" | ") + first + QStringLiteral(" | ") + vendorSessionOf(w);
         },
         "session EU ann@example.org used=0 limit=5000 (eu token of ann@example.org) | "
         "AccountAuthenticationException | AccountAuthenticationException",
         // The token is no longer valid on the server, so it reads as itself.
         "identity eu ann@example.org (STALE); cache EU ann@example.org user=1 used=0 limit=5000"},
        {"a rejected password removes the cache entry and, on a vendor base, the identity",
         [](AccountWorld& w) {
             w.configureVendor();
             const QString first = checkOf(w);
             // Only the server's password changes, so the next check sends the old one and is
             // rejected. Both things written by the first check must then be gone.
             w.vendor.model().account(kAnn)->password = QStringLiteral("changed");
             return first + QStringLiteral(" | ") + checkOf(w);
         },
         "session EU ann@example.org used=0 limit=5000 (eu token of ann@example.org) | AccountAuthenticationException",
         "nothing"},
        {"a forbidden subscription is a rejection on a custom server too",
         [](AccountWorld& w) {
             w.configureCustom();
             const QString first = checkOf(w);
             // Here it is the account read that is refused, not the password, yet the effect is
             // the same: a rejection that removes the cache entry.
             w.custom.model().account(kAnn)->subscriptionForbidden = true;
             return first + QStringLiteral(" | ") + checkOf(w);
         },
         "session CUSTOM ann@example.org used=0 limit=7000 (custom token of ann@example.org) | "
         "AccountAuthenticationException",
         "nothing"},
        {"other statuses, redirects included, are account service unavailable",
         [](AccountWorld& w) {
             w.configureCustom();
             // A redirect must not be followed or taken for a login answer; it ends in the same
             // error as the 500 below.
             w.custom.setFault(QStringLiteral("auth/login"), FakeCloudFault::answer(302, QByteArray(), "text/html"));
             const QString redirect = checkOf(w);
             w.custom.setFault(QStringLiteral("auth/login"),
                               FakeCloudFault::answer(500, R"({"error": "down"})", "application/json"));
             return redirect + QStringLiteral(" | ") + checkOf(w);
         },
         "HttpException: Account service unavailable | HttpException: Account service unavailable", "nothing"},
        {"transport failures pass on unchanged",
         [](AccountWorld& w) {
             w.configureCustom();
             w.custom.setFault(QStringLiteral("auth/login"), FakeCloudFault::of(FakeCloudFault::Kind::malformedJson));
             const QString broken = checkOf(w);
             // Replaces the fault set before on this path. The server never answers, so the check
             // ends when the 1500 ms limit runs out.
             w.custom.setFault(QStringLiteral("auth/login"), FakeCloudFault::silent());
             const QString silent = checkOf(w);
             // Cuts off the seven characters of the scheme. The address is then refused before
             // anything is sent, which the request count of 0 confirms.
             w.prefs.setString(QStringLiteral("cloud_api_url"),
                               w.custom.apiBase().mid(QStringLiteral("http://").size()));
             const int before = w.requestCount();
             const QString noScheme = checkOf(w);
             // Only the timeout message is cut at its first comma; the part after it is not
             // compared.
             return broken + QStringLiteral(" | ") + silent.section(QLatin1Char(','), 0, 0) + QStringLiteral(" | ") +
                    noScheme + QStringLiteral(" | requests %1").arg(w.requestCount() - before);
         },
         "FormatException: Server response is not valid JSON | TimeoutException: Response timeout | "
         "Exception: The API address must start with https://. | requests 0",
         "nothing"},
        {"an incomplete connection makes no request",
         [](AccountWorld& w) {
             // An empty password is enough to make the connection incomplete. Even a refreshing
             // load then returns unknown numbers without an error.
             w.configure(w.vendor.apiBase(), kAnn, QString());
             const QString check = checkOf(w);
             const QString load = loadOf(w, true);
             return check + QStringLiteral(" | ") + load + QStringLiteral(" | requests %1").arg(w.requestCount());
         },
         "none | load used=- limit=- | requests 0", "nothing"},
        {"a failing credential store fails the check with its text",
         [](AccountWorld& w) {
             w.configureVendor();
             w.creds.failWith(QStringLiteral("No keyring daemon"));
             const QString check = checkOf(w);
             // stored() reads the token afterwards and takes a failed read for an absent token, so
             // a store left failing could hide a leftover.
             w.creds.heal();
             return check + QStringLiteral(" | requests %1").arg(w.requestCount());
         },
         "Exception: No keyring daemon | requests 0", "nothing"},
        {"without an address or e-mail the credential store is not asked",
         [](AccountWorld& w) {
             // Only the address is set. The store is made to fail so that any read of it would
             // replace the expected "none" with the keyring error.
             w.prefs.setString(QStringLiteral("cloud_api_url"), w.vendor.apiBase());
             w.creds.failWith(QStringLiteral("No keyring daemon"));
             const QString check = checkOf(w);
             const QString load = loadOf(w, true);
             const QString vendor = vendorSessionOf(w);
             w.creds.heal();
             return check + QStringLiteral(" | ") + load + QStringLiteral(" | ") + vendor;
         },
         "none | load used=- limit=- | none", "nothing"},
        {"a settings change during the login leaves nothing written",
         [](AccountWorld& w) {
             w.configureVendor();
             // The login is sent for Ann, and Bob is configured by the time it is answered. The
             // result belongs to an outdated connection, so neither an identity nor a cache entry
             // may be written.
             changeDuringRequest(w.vendor, QStringLiteral("auth/login"),
                                 [&w] { w.prefs.setString(QStringLiteral("cloud_email"), kBob); });
             return checkOf(w);
         },
         "none", "nothing"},
        {"a password change during the account read leaves nothing written",
         [](AccountWorld& w) {
             w.configureVendor();
             // The login has already succeeded at this point, so the settings must be compared
             // again after the account read, and the password counts as much as the e-mail.
             changeDuringRequest(w.vendor, QStringLiteral("account/subscription"), [&w] {
                 waitForTask(w.creds.write(CredentialStore::kCloudPass, QStringLiteral("typed")));
             });
             const QString check = checkOf(w);
             // Reads the cache without a refresh, to confirm through the service itself that no
             // numbers were kept.
             return check + QStringLiteral(" | ") + loadOf(w, false);
         },
         "none | load used=- limit=-", "nothing"},
        {"statistics use the check's token and store the new numbers",
         [](AccountWorld& w) {
             w.configureCustom();
             std::optional<AccountConnectionSession> session;
             const QString check = checkOf(w, &session);
             // Raised after the check, so a 9000 in the cache can come only from the statistics
             // call.
             w.custom.setStorageLimit(kAnn, 9000);
             const int logins = w.loginsAt(w.custom);
             const QString refreshed = statisticsOf(w, *session);
             const QString newLogins = QStringLiteral("new logins %1").arg(w.loginsAt(w.custom) - logins);
             return check + QStringLiteral(" | ") + refreshed + QStringLiteral(" | ") + newLogins +
                    QStringLiteral(" | ") + loadOf(w, false);
         },
         "session CUSTOM ann@example.org used=0 limit=7000 (custom token of ann@example.org) | refreshed | "
         "new logins 0 | load used=0 limit=9000",
         "cache CUSTOM ann@example.org user=1 used=0 limit=9000"},
        {"statistics for an account that is no longer configured change nothing",
         [](AccountWorld& w) {
             w.configureCustom();
             std::optional<AccountConnectionSession> session;
             const QString check = checkOf(w, &session);
             w.custom.setStorageLimit(kAnn, 9000);
             // The session still belongs to Ann, but she is no longer the configured account. The
             // call ends without error or request, and the cache keeps 7000 although the server
             // now says 9000.
             w.configureCustom(kBob);
             const int before = w.requestCount();
             const QString refreshed = statisticsOf(w, *session);
             return check + QStringLiteral(" | ") + refreshed +
                    QStringLiteral(" | requests %1").arg(w.requestCount() - before);
         },
         "session CUSTOM ann@example.org used=0 limit=7000 (custom token of ann@example.org) | refreshed | "
         "requests 0",
         "cache CUSTOM ann@example.org user=1 used=0 limit=7000"},
        {"a refreshing load stores the numbers and swallows failures",
         [](AccountWorld& w) {
             w.configureCustom();
             const QString first = loadOf(w, true);
             // Raised together with the failure below, so the 7000 in the second result must come
             // from the cache and not from the server.
             w.custom.setStorageLimit(kAnn, 9000);
             w.custom.setFault(QStringLiteral("account/subscription"),
                               FakeCloudFault::answer(500, R"({"error": "down"})", "application/json"));
             return first + QStringLiteral(" | ") + loadOf(w, true);
         },
         "load used=0 limit=7000 | load used=0 limit=7000", "cache CUSTOM ann@example.org user=1 used=0 limit=7000"},
        {"a refreshing load whose password is rejected drops the entry",
         [](AccountWorld& w) {
             w.configureCustom();
             const QString first = loadOf(w, true);
             // Unlike the 500 above, a rejected password drops the entry. The load still does not
             // throw; it returns unknown numbers.
             w.custom.model().account(kAnn)->password = QStringLiteral("changed");
             return first + QStringLiteral(" | ") + loadOf(w, true);
         },
         "load used=0 limit=7000 | load used=- limit=-", "nothing"},
        {"the vendor sign-in of a configured vendor-base account uses its password",
         [](AccountWorld& w) {
             w.configureVendor();
             // No check has run, so no identity is stored and the service logs in once with the
             // configured password. The sign-in leaves a cache entry but creates no identity.
             const QString vendor = vendorSessionOf(w);
             return vendor + QStringLiteral(" | logins %1").arg(w.loginsAt(w.vendor));
         },
         "vendor EU fake-cloud-key (eu token of ann@example.org) | logins 1",
         "cache EU ann@example.org user=1 used=0 limit=5000"},
        {"without a vendor account the publishing sign-in is the configured custom server's account",
         [](AccountWorld& w) {
             w.configureCustom();
             // With no identity to use, the session carries the custom server's base and token.
             // The two requests are the login and the account read that supplies the cached limit.
             const QString vendor = vendorSessionOf(w);
             return vendor + QStringLiteral(" | requests %1").arg(w.requestCount());
         },
         "vendor CUSTOM fake-cloud-key (custom token of ann@example.org) | requests 2",
         "cache CUSTOM ann@example.org user=1 used=0 limit=7000"},
    };
    for (const AccountScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new world for each scenario, so tokens, faults and request counts cannot leak from one
        // to the next.
        AccountWorld world;
        EXPECT_EQ(scenario.run(world), scenario.expectedOutcome);
        // Read after the scenario has run, since it describes the state that the scenario leaves
        // behind.
        QString stored = world.stored();
        // A token the server no longer knows reads as itself; name it.
        static const QRegularExpression staleToken(QStringLiteral("\\(tok-[^)]*\\)"));
        // Issued tokens start with "tok-" and cannot be written into the table, so one that is
        // still in parentheses here becomes "(STALE)".
        stored.replace(staleToken, QStringLiteral("(STALE)"));
        EXPECT_EQ(stored, scenario.expectedStored);
    }
}

TEST(AccountPlanServiceTest, OfficialRegionOfAnAddress) {
    // Taken from the built-in endpoints, so the test follows them if an address changes.
    const QString eu = builtInCloudApiEndpoint(CloudApiPreset::eu).apiBase;
    const QString ru = builtInCloudApiEndpoint(CloudApiPreset::ru).apiBase;
    QString legacyRu = ru;
    // A ru address with the shorter path and a trailing slash must still map to ru.
    legacyRu.replace(QStringLiteral("/brelloquin/api"), QStringLiteral("/api/"));
    QString euUpperHost = eu;
    // Only the scheme is put in capitals. The address then no longer matches, so the comparison is
    // case-sensitive.
    euUpperHost.replace(QStringLiteral("https://"), QStringLiteral("HTTPS://"));
    // Blanks around the address and slashes at its end are ignored, but the rest must match as a
    // whole: the eu base without its last four characters has no region, and neither has an empty
    // address.
    const struct {
        QString url;
        std::optional<CloudApiPreset> region;
    } cases[] = {
        {eu, CloudApiPreset::eu},    {QStringLiteral("  ") + eu + QStringLiteral("// "), CloudApiPreset::eu},
        {ru, CloudApiPreset::ru},    {legacyRu, CloudApiPreset::ru},
        {euUpperHost, std::nullopt}, {eu.chopped(4), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(officialAccountRegion(c.url), c.region);
    }
}

}  // namespace
