/*
 * Tests how a typed server address becomes a base address and request URLs, and when the token
 * cache signs in again instead of reusing its token. The cache test walks one cache through a
 * table of steps whose order matters, since each step starts from the token and the time the
 * earlier ones left. Sign-ins are counted at the loopback server, so a reused token shows as a
 * count that did not grow.
 */
#include "application/cloud/cloud_token_cache.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(CloudConnectionConfigTest, BaseAddressesAreNormalised) {
    // White space goes even from the middle of an address, trailing slashes are dropped, and https
    // is added only where no scheme was given. A blank address stays empty instead of becoming a
    // bare scheme.
    const struct {
        const char* given;
        const char* base;
        const char* login;
    } cases[] = {
        {" https://cloud.example/brel loquin/api// ", "https://cloud.example/brelloquin/api",
         "https://cloud.example/brelloquin/api/auth/login"},
        {"cloud.example/api", "https://cloud.example/api", "https://cloud.example/api/auth/login"},
        {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api/auth/login"},
        {"\t https://a.example \n/api///", "https://a.example/api", "https://a.example/api/auth/login"},
        {"   ", "", "/auth/login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(CloudConnectionConfig::normalizeBaseUrl(QString::fromUtf8(c.given)), QString::fromUtf8(c.base));
        EXPECT_EQ(CloudConnectionConfig::apiUri(QString::fromUtf8(c.given), QStringLiteral("/auth/login")).toString(),
                  QString::fromUtf8(c.login));
    }
    // A path without a leading slash is joined with exactly one, like the paths with a slash
    // above.
    EXPECT_EQ(CloudConnectionConfig::apiUri(QStringLiteral("https://a.example/api"), QStringLiteral("cloud/sync")),
              QUrl(QStringLiteral("https://a.example/api/cloud/sync")));
}

// Steps run in order on one cache, against the loopback server, with a clock
// the test moves: whether the step signs in, and the token it gets.
TEST(CloudTokenCacheTest, SignsInOncePerTwentyMinutesAndSettings) {
    FakeCloudServer server;
    server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
    server.addAccount(QStringLiteral("bob@example.org"), QStringLiteral("hunter2"));
    QDateTime now = QDateTime::currentDateTime();
    CloudHttpPolicy policy;
    policy.limits = CloudHttpLimits::uniform(3s);
    // The clock lambda holds `now` by reference, so each change to it below is seen by the cache.
    CloudTokenCache cache(CloudHttpClient(policy), [&] { return now; });

    const CloudConnectionConfig ann{server.apiBase() + QStringLiteral("/"), QLatin1String(FakeCloudServer::kApiKey),
                                    QStringLiteral("ann@example.org"), QStringLiteral("secret")};
    CloudConnectionConfig wrongPass = ann;
    // Differs by one trailing space, so the step also shows that the password is not trimmed
    // before it is sent.
    wrongPass.pass = QStringLiteral("secret ");
    CloudConnectionConfig bob = ann;
    bob.email = QStringLiteral("bob@example.org");
    bob.pass = QStringLiteral("hunter2");

    enum class Got { newToken, sameToken, none };
    // Each advance adds to the time so far: 0 + 10 + 1189 = 1199 s still reuses the token, and one
    // more second makes 1200 s, or 20 minutes, and signs in. The reuses in between did not extend
    // its life. Going back to the first account signs in although its token is only 4 s old,
    // because the cache keeps one account's token at a time.
    const struct {
        const char* name;
        std::chrono::seconds advance;
        const CloudConnectionConfig* config;
        bool signsIn;
        Got got;
    } steps[] = {
        {"first pass", 0s, &ann, true, Got::newToken},
        {"a poll 10 s later", 10s, &ann, false, Got::sameToken},
        {"19 minutes 59 s after the sign-in", 1189s, &ann, false, Got::sameToken},
        {"20 minutes after the sign-in", 1s, &ann, true, Got::newToken},
        {"the password changed (refused)", 1s, &wrongPass, true, Got::none},
        {"the refused sign-in kept the cache", 1s, &ann, false, Got::sameToken},
        {"another account", 1s, &bob, true, Got::newToken},
        {"back to the first account", 1s, &ann, true, Got::newToken},
    };
    QString last;
    qsizetype logins = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        now = now.addSecs(s.advance.count());
        const auto outcome = runToEnd(cache.ensureToken(*s.config));
        // A refused sign-in is not an error: the task ends normally with an empty optional.
        ASSERT_FALSE(outcome.error);
        // A running total that includes the refused attempt, which also reaches the server.
        if (s.signsIn) ++logins;
        EXPECT_EQ(server.requestsTo(QStringLiteral("auth/login")).size(), logins);
        const std::optional<QString>& token = *outcome.value;
        switch (s.got) {
        case Got::none: EXPECT_FALSE(token.has_value()); break;
        case Got::sameToken: EXPECT_EQ(token, std::optional<QString>(last)); break;
        case Got::newToken:
            ASSERT_TRUE(token.has_value());
            EXPECT_FALSE(token->isEmpty());
            EXPECT_NE(*token, last);
            // Changes only on a new token, so after the refused step it still holds the token the
            // next step must get back.
            last = *token;
            break;
        }
    }
    // The first recorded sign-in belongs to the first step, hence the first account's details
    // below.
    const FakeCloudRequest login = server.requestsTo(QStringLiteral("auth/login")).first();
    EXPECT_EQ(login.headers.value("x-api-key"), FakeCloudServer::kApiKey);
    EXPECT_FALSE(login.headers.contains("authorization"));
    EXPECT_EQ(login.json(), (FakeCloudJson{{"email", "ann@example.org"}, {"password", "secret"}}));

    cache.clear();
    // Same account and same time as the last step, so only the clearing can cause this sign-in.
    ASSERT_TRUE(runToEnd(cache.ensureToken(ann)).value->has_value());
    EXPECT_EQ(server.requestsTo(QStringLiteral("auth/login")).size(), logins + 1) << "a cleared cache signs in again";
}

}  // namespace
