/*
 * Sends links of several schemes to DesktopLinkOpener while a UrlCatcher stands ready for each
 * scheme, refused ones included, and compares the opener's return value with the URLs that
 * arrived.
 */
#include "presentation/utils/link_opener.h"

#include "support/url_catcher.h"

#include <gtest/gtest.h>

TEST(LinkOpenerTest, OpensOnlyHttpsAndMail) {
    UrlCatcher catcher({"https", "http", "file", "mailto", "ftp", "javascript"});
    const std::pair<const char*, bool> cases[] = {
        {"https://eu.brelloquin.example/download", true},
        {"HTTPS://eu.brelloquin.example/x", true},
        {"mailto:help@example.org?subject=Hi", true},
        {"http://eu.brelloquin.example/download", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/app.exe", false},
        {"javascript:alert(1)", false},
        {"https:///no-host", false},
        {"", false},
    };
    DesktopLinkOpener opener;
    for (const auto& [text, opens] : cases) {
        // Emptied for each case, so the count of 1 or 0 below belongs to this link alone.
        catcher.urls.clear();
        const QUrl url(QString::fromLatin1(text));
        EXPECT_EQ(opener.open(url), opens) << text;
        EXPECT_EQ(catcher.urls.size(), opens ? 1 : 0) << text;
        if (opens) {
            EXPECT_EQ(catcher.urls.value(0), url) << text;
        }
    }
}
