#include "presentation/utils/link_opener.h"

#include <QDesktopServices>
#include <QObject>

#include <gtest/gtest.h>

// Receives what QDesktopServices hands on.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.append(url); }
};

TEST(LinkOpenerTest, OpensOnlyHttpsAndMail) {
    UrlCatcher catcher;
    for (const char* scheme : {"https", "http", "file", "mailto", "ftp", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "handle");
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
        catcher.urls.clear();
        const QUrl url(QString::fromLatin1(text));
        EXPECT_EQ(opener.open(url), opens) << text;
        EXPECT_EQ(catcher.urls.size(), opens ? 1 : 0) << text;
        if (opens) {
            EXPECT_EQ(catcher.urls.value(0), url) << text;
        }
    }
    for (const char* scheme : {"https", "http", "file", "mailto", "ftp", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

#include "link_opener_test.moc"
