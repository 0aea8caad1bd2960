/*
 * Checks the update banner's texts and its two buttons against hand-made version entries. The
 * fixture wraps an entry in a snapshot, gives it to a new banner through setContent and shows it.
 * The banner's callbacks work on the fixture's members: dismissals are logged in m_events, opened
 * links in m_links, and the language comes from m_language. The log entry for a dismissal carries
 * the number of links opened so far, which lets the tests prove that dismissing comes before
 * opening.
 */
#include "application/update/app_distribution.h"
#include "presentation/features/shell/update_banner.h"
#include "shell_fixture.h"
#include "support/coro_wait.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Presents the entry as the feed's latest version over a fixed installed one, 2.4.1 with build
// 1112, which is older than what entry() offers.
AppUpdateSnapshot snapshotWith(AppUpdateVersionEntry latest) {
    AppUpdateSnapshot snapshot;
    snapshot.currentVersion = QStringLiteral("2.4.1");
    snapshot.currentBuild = 1112;
    AppUpdatePayload payload;
    payload.latest = std::move(latest);
    snapshot.payload = std::move(payload);
    return snapshot;
}

// Default offer of version 2.5.0 with build 1200, which the title shows as 2.5.0+1200. It has an
// info text but no changes and no links unless a test adds them.
AppUpdateVersionEntry entry(QStringList changes = {}, QString info = QStringLiteral("Faster start")) {
    AppUpdateVersionEntry e;
    e.version = QStringLiteral("2.5.0");
    e.build = 1200;
    e.info = std::move(info);
    e.changes = std::move(changes);
    return e;
}

class UpdateBannerTest : public ::testing::Test {
protected:
    UpdateBanner::Options options() {
        UpdateBanner::Options o;
        o.dismiss = [this]() -> QCoro::Task<> {
            // The suffix is the count of links opened so far: "dismiss0" means that nothing had
            // been opened yet, while a dismissal after the link would log "dismiss1".
            m_events << QStringLiteral("dismiss") + QString::number(m_links.opened.size());
            co_return;
        };
        // A build published on the web site: the feed's own addresses.
        o.updateUrl = [](const std::optional<QString>& details, const std::optional<QString>& download) {
            return appDistributionUpdateUrl(details, download, AppDistributionChannel::website);
        };
        o.links = &m_links;
        // Reads the member when called, so a test has to set m_language before it builds the
        // banner.
        o.languageCode = [this] { return m_language; };
        return o;
    }
    // Returns a pointer that m_banner owns. The next call replaces the banner and deletes the old
    // one, so an earlier pointer must not be used after it.
    UpdateBanner* banner(AppUpdateVersionEntry latest, std::optional<QString> error = std::nullopt) {
        m_banner = std::make_unique<UpdateBanner>(options());
        m_banner->setContent({snapshotWith(std::move(latest)), std::move(error)});
        m_banner->resize(700, 200);
        // A child widget counts as visible just while its window is shown, so the isVisible()
        // checks depend on this call.
        m_banner->show();
        return m_banner.get();
    }

    RecordingLinkOpener m_links;
    QStringList m_events;
    QString m_language = QStringLiteral("en");
    // Declared last and therefore destroyed first, while the members its callbacks use are still
    // alive.
    std::unique_ptr<UpdateBanner> m_banner;
};

// Eight changes go in and Change 1 to Change 5 come out; nothing marks the three that are left
// out.
TEST_F(UpdateBannerTest, TitleInfoAndAtMostFiveBullets) {
    QStringList eight;
    for (int i = 1; i <= 8; ++i) eight << QStringLiteral("Change %1").arg(i);
    UpdateBanner* b = banner(entry(eight));
    EXPECT_EQ(b->titleLabel()->text(), QStringLiteral("New version 2.5.0+1200 is available"));
    EXPECT_EQ(b->infoLabel()->text(), QStringLiteral("Faster start"));
    EXPECT_EQ(b->bulletsLabel()->text().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("• Change 1"), QStringLiteral("• Change 2"), QStringLiteral("• Change 3"),
                           QStringLiteral("• Change 4"), QStringLiteral("• Change 5")}));
    EXPECT_FALSE(b->errorLabel()->isVisible());
    EXPECT_EQ(b->laterButton()->text(), QStringLiteral("Later"));
    EXPECT_EQ(b->updateButton()->text(), QStringLiteral("Update"));
}

// Without changes the info becomes the single bullet, untrimmed: its two leading blanks follow the
// bullet's own blank and make three. The info label shows the trimmed text instead, and hides when
// the info is empty. The bullets label stays visible even with nothing after the bullet.
TEST_F(UpdateBannerTest, BulletsFallBackToTheInfo) {
    struct Case {
        QStringList changes;
        QString info;
        QStringList bullets;
        bool infoShown;
    };
    for (const Case& c : {Case{{}, QStringLiteral("  Faster start "), {QStringLiteral("•   Faster start ")}, true},
                          Case{{}, QString(), {QStringLiteral("• ")}, false},
                          Case{{QStringLiteral("One")}, QString(), {QStringLiteral("• One")}, false}}) {
        SCOPED_TRACE(c.info.toStdString());
        UpdateBanner* b = banner(entry(c.changes, c.info));
        EXPECT_EQ(b->bulletsLabel()->text().split(QLatin1Char('\n')), c.bullets);
        EXPECT_TRUE(b->bulletsLabel()->isVisible());
        EXPECT_EQ(b->infoLabel()->isVisible(), c.infoShown);
        if (c.infoShown) {
            EXPECT_EQ(b->infoLabel()->text(), c.info.trimmed());
        }
    }
}

// The entry holds plain and Russian texts together. With the language at "ru" the Russian ones
// must replace both the info and the changes, and not be added to them.
TEST_F(UpdateBannerTest, LocalisedChangesForTheInterfaceLanguage) {
    AppUpdateVersionEntry e = entry({QStringLiteral("plain")});
    e.changesI18n.insert(QStringLiteral("ru"), {QStringLiteral("Быстрее"), QStringLiteral("Надёжнее")});
    e.infoI18n.insert(QStringLiteral("ru"), QStringLiteral("Новое"));
    m_language = QStringLiteral("ru");
    UpdateBanner* b = banner(e);
    EXPECT_EQ(b->infoLabel()->text(), QStringLiteral("Новое"));
    EXPECT_EQ(b->bulletsLabel()->text(), QStringLiteral("• Быстрее\n• Надёжнее"));
}

// Build 0 counts as no build number, so the title must not end in +0.
TEST_F(UpdateBannerTest, BuildZeroGivesTheVersionAloneAndTheErrorShowsTrimmed) {
    AppUpdateVersionEntry e = entry();
    e.build = 0;
    UpdateBanner* b = banner(e, QStringLiteral("  Feed unreachable \n"));
    EXPECT_EQ(b->titleLabel()->text(), QStringLiteral("New version 2.5.0 is available"));
    EXPECT_TRUE(b->errorLabel()->isVisible());
    EXPECT_EQ(b->errorLabel()->text(), QStringLiteral("Feed unreachable"));

    // An error made of blanks is treated as no error. The old banner is gone after this call, so b
    // is assigned again.
    b = banner(e, QStringLiteral("   "));
    EXPECT_FALSE(b->errorLabel()->isVisible());
}

TEST_F(UpdateBannerTest, LaterDismissesAndOpensNothing) {
    UpdateBanner* b = banner(entry());
    b->laterButton()->click();
    EXPECT_EQ(m_events, QStringList{QStringLiteral("dismiss0")});
    EXPECT_TRUE(m_links.opened.isEmpty());
}

// The address is chosen first and checked afterwards. A blank or missing download gives way to the
// details link, but an http download is not replaced by the https details, and nothing opens. To
// be opened, the trimmed address needs the https scheme and a host, which is why the last case
// fails.
TEST_F(UpdateBannerTest, UpdateDismissesThenOpensOnlyAnHttpsLink) {
    struct Case {
        std::optional<QString> download;
        std::optional<QString> details;
        std::optional<QString> opened;
    };
    const QString https = QStringLiteral("https://eu.brelloquin.example/download/2.5.0");
    for (const Case& c : {Case{QStringLiteral("  ") + https + QStringLiteral(" "), std::nullopt, https},
                          Case{QStringLiteral("   "), https, https}, Case{std::nullopt, std::nullopt, std::nullopt},
                          Case{QStringLiteral(" "), QString(), std::nullopt},
                          Case{QStringLiteral("http://eu.brelloquin.example/download"), https, std::nullopt},
                          Case{QStringLiteral("file:///etc/passwd"), std::nullopt, std::nullopt},
                          Case{QStringLiteral("javascript:alert(1)"), std::nullopt, std::nullopt},
                          Case{QStringLiteral("mailto:support@brelloquin.example"), std::nullopt, std::nullopt},
                          Case{QStringLiteral("https:///no-host"), std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.download.value_or(QStringLiteral("<none>")).toStdString());
        // Both logs outlive the pass; a link left in m_links would turn the expected "dismiss0"
        // into "dismiss1".
        m_events.clear();
        m_links.opened.clear();
        AppUpdateVersionEntry e = entry();
        e.downloadUrl = c.download;
        e.detailsUrl = c.details;
        UpdateBanner* b = banner(e);
        // The task runs to its end here, so that both logs are complete before they are read.
        EXPECT_FALSE(runToEnd(b->update()));
        // The dismiss came first, before anything was opened.
        EXPECT_EQ(m_events, QStringList{QStringLiteral("dismiss0")});
        if (c.opened) {
            EXPECT_EQ(m_links.opened, QList<QUrl>{QUrl(*c.opened)});
        } else {
            EXPECT_TRUE(m_links.opened.isEmpty());
        }
    }
}

// The dismissal in the fixture ends without suspending, so both effects are expected as soon as
// click() returns.
TEST_F(UpdateBannerTest, UpdateButtonRunsTheUpdate) {
    AppUpdateVersionEntry e = entry();
    e.downloadUrl = QStringLiteral("https://eu.brelloquin.example/d");
    UpdateBanner* b = banner(e);
    b->updateButton()->click();
    EXPECT_EQ(m_events, QStringList{QStringLiteral("dismiss0")});
    EXPECT_EQ(m_links.opened, QList<QUrl>{QUrl(QStringLiteral("https://eu.brelloquin.example/d"))});
}

// setContent is not called, so the banner has no snapshot. Its parts stay hidden although the
// banner itself is shown, and update() must end without dismissing.
TEST_F(UpdateBannerTest, NothingWithoutASnapshot) {
    m_banner = std::make_unique<UpdateBanner>(options());
    m_banner->show();
    EXPECT_FALSE(m_banner->titleLabel()->isVisible());
    EXPECT_FALSE(m_banner->bulletsLabel()->isVisible());
    EXPECT_FALSE(m_banner->updateButton()->isVisible());
    EXPECT_FALSE(runToEnd(m_banner->update()));
    EXPECT_TRUE(m_events.isEmpty());
}

}  // namespace
