/*
 * Tests the redirect decision as a plain function of a location, whether a database is open and
 * whether builder mode is on. A table of cases feeds one parameterised test, and a separate test
 * covers the path check for builder pages. Each case applies the redirect once, so an expected
 * target may itself be redirected when it is asked about in turn.
 */
#include "app/app_redirect.h"

#include <gtest/gtest.h>

namespace {

struct RedirectCase {
    const char* location;
    bool session;
    bool builder;
    const char* expected;  // null: no redirect
};

// GoogleTest finds this by the namespace of its argument, so it must stay in the same namespace as
// RedirectCase; failed cases then print readable text instead of raw bytes.
void PrintTo(const RedirectCase& c, std::ostream* os) {
    *os << c.location << (c.session ? " with" : " without") << " database, builder " << (c.builder ? "on" : "off");
}

class AppRedirectTest : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(AppRedirectTest, DecidesTheTarget) {
    const RedirectCase& c = GetParam();
    // One step at a time: "/builder?create_db=1" with neither database nor builder mode gives
    // "/entities" here, and a second call with "/entities" would give "/db".
    const std::optional<QString> target = appRedirect(QUrl(QString::fromUtf8(c.location)), c.session, c.builder);
    if (c.expected) {
        // Must be an ASSERT, since the next line dereferences the value.
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(*target, QString::fromUtf8(c.expected));
    } else {
        // The message is evaluated when the check fails, which is when there is a target to
        // dereference.
        EXPECT_FALSE(target.has_value()) << target->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AppRedirectTest,
    ::testing::Values(
        // Rule 1: without a database only the catalogues and the creation request stay.
        RedirectCase{"/", false, false, "/db"}, RedirectCase{"/entities", false, false, "/db"},
        RedirectCase{"/entities?open_entity=a&open_id=3", false, true, "/db"},
        RedirectCase{"/builder", false, true, "/db"}, RedirectCase{"/builder/calendars", false, true, "/db"},
        RedirectCase{"/builder/resource-rules", false, true, "/db"},
        RedirectCase{"/builder?create_db=0", false, true, "/db"},
        RedirectCase{"/builder/calendars?create_db=1", false, true, "/db"},
        RedirectCase{"/builderx", false, true, "/db"}, RedirectCase{"/db", false, false, nullptr},
        RedirectCase{"/db?mode=pick", false, false, nullptr}, RedirectCase{"/templates", false, false, nullptr},
        RedirectCase{"/builder?create_db=1", false, true, nullptr},
        // The creation request without builder mode: rule 3 (and then rule 1).
        RedirectCase{"/builder?create_db=1", false, false, "/entities"},
        // Rule 2: with a database the catalogue needs mode=pick.
        RedirectCase{"/db", true, false, "/entities"}, RedirectCase{"/db?mode=other", true, false, "/entities"},
        RedirectCase{"/db?mode=pick", true, false, nullptr}, RedirectCase{"/db?mode=pick", true, true, nullptr},
        RedirectCase{"/entities?open_entity=a", true, false, nullptr}, RedirectCase{"/templates", true, false, nullptr},
        // Rule 3: builder paths need builder mode.
        RedirectCase{"/builder", true, false, "/entities"},
        RedirectCase{"/builder/calendars", true, false, "/entities"},
        RedirectCase{"/builder/resource-rules", true, false, "/entities"},
        RedirectCase{"/builder?create_db=1", true, false, "/entities"}, RedirectCase{"/builder", true, true, nullptr},
        RedirectCase{"/builder/calendars", true, true, nullptr},
        RedirectCase{"/builder/resource-rules", true, true, nullptr},
        RedirectCase{"/builder?create_db=1", true, true, nullptr},
        // A path that merely begins with the letters of /builder is no builder path.
        RedirectCase{"/builderx", true, false, nullptr}));

// "/builders" shares the prefix, but an "s" follows where the end or a slash is needed;
// "/db/builder" has the segment in the wrong place.
TEST(BuilderPathTest, NeedsTheSeparatingSlash) {
    EXPECT_TRUE(isBuilderPath(QStringLiteral("/builder")));
    EXPECT_TRUE(isBuilderPath(QStringLiteral("/builder/calendars")));
    EXPECT_FALSE(isBuilderPath(QStringLiteral("/builders")));
    EXPECT_FALSE(isBuilderPath(QStringLiteral("/db/builder")));
}

}  // namespace
