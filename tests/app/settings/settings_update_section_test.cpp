/*
 * Checks the update section of the settings screen: the texts it builds from an update state,
 * which widgets it shows, which links its button opens and how its history list scrolls. The first
 * tests feed hand-built states straight to SettingsUpdateSection. The fixture tests store a
 * payload as cache text in the preferences, build an AppState over them and open the real dialog,
 * so the data also has to survive being written and read back. The payload must be stored before
 * the AppState is built.
 */
#include "settings_fixture.h"
#include "app/settings/settings_cloud_options.h"
#include "application/cloud/memory_credential_store.h"

#include "app/settings/settings_update_section.h"
#include "presentation/widgets/scroll_boundary_handoff.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// QString::fromLatin1 copies the characters, so the caller may pass a pointer into a temporary, as
// the history test does with QByteArray::number(i).constData(). A build of 0 is displayed without
// the "+build" suffix.
AppUpdateVersionEntry entry(const char* version, qint64 build, std::optional<QString> download = {},
                            std::optional<QString> details = {}) {
    AppUpdateVersionEntry e;
    e.version = QString::fromLatin1(version);
    e.build = build;
    e.downloadUrl = std::move(download);
    e.detailsUrl = std::move(details);
    return e;
}

// The installed version is fixed at 2.4.1 build 1112. An entry with those same two values
// therefore reads as up to date, while 9.0.0 with build 5 reads as available.
AppUpdateState stateWith(AppUpdateVersionEntry latest, QList<AppUpdateVersionEntry> versions = {}) {
    AppUpdateSnapshot snapshot;
    snapshot.currentVersion = QStringLiteral("2.4.1");
    snapshot.currentBuild = 1112;
    snapshot.effectiveIntervalDays = 7;
    AppUpdatePayload payload;
    payload.latest = std::move(latest);
    payload.versions = std::move(versions);
    snapshot.payload = payload;
    return AppUpdateState{snapshot, true, false, std::nullopt};
}

// Takes over QDesktopServices for three schemes so that a test records URLs instead of launching a
// browser. Qt calls the handler by its name, "handle", so it must remain a slot taking a QUrl, and
// Q_OBJECT in a .cpp needs the .moc include at the end of the file.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    LinkCatcher() {
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
    }
    // The handler table belongs to the whole process, so the schemes are released here; otherwise
    // later tests would still route links to a destroyed object.
    ~LinkCatcher() override {
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.append(url); }
};

}  // namespace

// A default state has no snapshot and reads as loading. The last check time drops its seconds
// without rounding, so 14:07:59 gives 14:07, and the year is not padded: 987 stays three digits.
TEST(SettingsUpdateSectionTest, StatusLineAndLastCheck) {
    AppUpdateState none;
    EXPECT_EQ(SettingsUpdateSection::statusLine(none), QStringLiteral("Loading version info"));
    EXPECT_EQ(SettingsUpdateSection::statusLine(stateWith(entry("9.0.0", 5))),
              QStringLiteral("Version 9.0.0+5 is available"));
    EXPECT_EQ(SettingsUpdateSection::statusLine(stateWith(entry("2.4.1", 1112))),
              QStringLiteral("The current version is installed"));
    EXPECT_EQ(SettingsUpdateSection::lastCheckText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59))),
              QStringLiteral("05.03.2024 14:07"));
    EXPECT_EQ(SettingsUpdateSection::lastCheckText(QDateTime(QDate(987, 11, 25), QTime(9, 0))),
              QStringLiteral("25.11.987 09:00"));
    EXPECT_EQ(SettingsUpdateSection::lastCheckText(std::nullopt), QStringLiteral("Never checked"));
}

TEST(SettingsUpdateSectionTest, ShowsTheSnapshotAndHidesWhatItLacks) {
    QStringList opened;
    int checks = 0;
    // Both callbacks capture locals by reference, so opened and checks are declared before the
    // section and outlive it.
    SettingsUpdateSection section({[&] { ++checks; }, [&](const QUrl& url) { opened << url.toString(); }},
                                  [] { return QStringLiteral("en"); });
    section.resize(500, 800);
    // isVisible() is true only when the widget and its ancestors are shown, so the section has to
    // be expanded and shown before the visibility checks below mean anything.
    section.setExpanded(true);
    section.show();

    // Without a snapshot, versions become a dash, the interval falls back to 3 days, and the
    // history shows its placeholder instead of an empty list.
    section.setState(AppUpdateState{});
    EXPECT_EQ(section.subtitle(), QStringLiteral("Loading version info"));
    EXPECT_EQ(section.valueLabel("updateCurrentVersion")->text(), QStringLiteral("—"));
    EXPECT_EQ(section.valueLabel("updateLatestVersion")->text(), QStringLiteral("—"));
    EXPECT_EQ(section.valueLabel("updateInterval")->text(), QStringLiteral("3 days (limit 1..30)"));
    EXPECT_EQ(section.valueLabel("updateLastCheck")->text(), QStringLiteral("Never checked"));
    EXPECT_FALSE(section.downloadButton()->isVisible());
    EXPECT_FALSE(section.releaseInfo()->isVisible());
    EXPECT_FALSE(section.errorLabel()->isVisible());
    EXPECT_TRUE(section.historyEmptyLabel()->isVisible());
    EXPECT_EQ(section.historyEmptyLabel()->text(), QStringLiteral("History has not been loaded yet."));

    // The spaces around the link and the release text are deliberate: the label must show "Faster
    // grids." and the opened URL must come out without them.
    AppUpdateVersionEntry latest = entry("9.0.0", 0, QStringLiteral(" https://eu.brelloquin.example/get "));
    latest.info = QStringLiteral("  Faster grids.  ");
    AppUpdateVersionEntry older = entry("2.4.1", 1112);
    older.releasedAt = QStringLiteral("2024-03-05");
    older.changes = {QStringLiteral("Fixed sorting")};
    AppUpdateState state = stateWith(latest, {latest, older});
    // An error and a running check are set together to show that neither hides the other, nor the
    // release data.
    state.checking = true;
    state.error = QStringLiteral("HTTP 503");
    state.snapshot->lastCheckedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
    section.setState(state);
    EXPECT_EQ(section.subtitle(), QStringLiteral("Version 9.0.0 is available"));
    EXPECT_EQ(section.valueLabel("updateCurrentVersion")->text(), QStringLiteral("2.4.1+1112"));
    EXPECT_EQ(section.valueLabel("updateInterval")->text(), QStringLiteral("7 days (limit 1..30)"));
    EXPECT_TRUE(section.checkingIndicator()->isVisible());
    EXPECT_EQ(section.valueLabel("updateLastCheck")->text(), QStringLiteral("05.03.2024 14:07"));
    EXPECT_TRUE(section.releaseInfo()->isVisible());
    EXPECT_EQ(section.valueLabel("updateReleaseInfo")->text(), QStringLiteral("Faster grids."));
    EXPECT_TRUE(section.errorLabel()->isVisible());
    EXPECT_EQ(section.errorLabel()->text(), QStringLiteral("HTTP 503"));
    EXPECT_FALSE(section.historyEmptyLabel()->isVisible());
    QStringList history;
    for (QLabel* label : section.historyArea()->widget()->findChildren<QLabel*>()) history << label->text();
    // The order matters: entries follow the payload, and each one lists its version, then the
    // date, info or changes it has. The first has no date and build 0, giving "9.0.0" and its
    // info; the second gives "2.4.1+1112", its date and one bulleted change.
    EXPECT_EQ(history, (QStringList{"9.0.0", "Faster grids.", "2.4.1+1112", "2024-03-05", "• Fixed sorting"}));

    ASSERT_TRUE(section.downloadButton()->isVisible());
    section.downloadButton()->click();
    section.checkButton()->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://eu.brelloquin.example/get")});
    EXPECT_EQ(checks, 1);

    // Side by side from 360 px, stacked below when "Download" is there.
    EXPECT_EQ(section.checkButton()->y(), section.downloadButton()->y());
    section.resize(340, 800);
    // The resize changes the arrangement through the layout, so pending events are run before
    // positions are compared. At 500 px both buttons share one y; at 340 px the check button is
    // above the download button.
    QCoreApplication::processEvents();
    EXPECT_LT(section.checkButton()->y(), section.downloadButton()->y());
}

TEST_F(SettingsDialogTest, DownloadOpensOnlyHttpsLinks) {
    LinkCatcher catcher;
    // Each row holds the download link, the details link, whether the button shows, and whether a
    // click opens something. The details link serves when there is no download link. An http or
    // file link still shows the button but the click opens nothing, while blank or empty strings
    // count as no link and hide it.
    const std::tuple<std::optional<QString>, std::optional<QString>, bool, bool> cases[] = {
        {QStringLiteral("https://eu.brelloquin.example/get"), std::nullopt, true, true},
        {std::nullopt, QStringLiteral("https://eu.brelloquin.example/notes"), true, true},
        {QStringLiteral("http://eu.brelloquin.example/get"), std::nullopt, true, false},
        {QStringLiteral("file:///tmp/setup.exe"), std::nullopt, true, false},
        {std::nullopt, std::nullopt, false, false},
        {QStringLiteral("  "), QString(), false, false},
    };
    for (const auto& [download, details, shown, opens] : cases) {
        // The previous AppState is destroyed before the cached payload changes, so each pass
        // starts from a state that has seen only its own row.
        m_state.reset();
        AppUpdatePayload payload;
        payload.latest = entry("9.0.0", 1, download, details);
        m_prefs.setString(QStringLiteral("app_update_payload_v1"), payload.toCacheText());
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        options.cloud = localSettingsCloudOptions(m_credentials);
        m_state = std::make_unique<AppState>(m_prefs, options);
        SettingsDialog* dialog = openDialog();
        QPushButton* button = dialog->body()->updates()->downloadButton();
        dialog->body()->updates()->setExpanded(true);
        EXPECT_EQ(button->isVisible(), shown) << download.value_or(QStringLiteral("-")).toStdString();
        catcher.urls.clear();
        if (shown) button->click();
        EXPECT_EQ(catcher.urls.size(), opens ? 1 : 0) << download.value_or(QStringLiteral("-")).toStdString();
        // The dialog is deleted before the next pass resets the AppState it was opened on.
        delete dialog;
    }
}

TEST_F(SettingsDialogTest, VersionHistoryHandsItsEdgesToTheBody) {
    AppUpdatePayload payload;
    // Forty entries make the list taller than its 280 px limit, which gives it a scroll range of
    // its own.
    for (int i = 0; i < 40; ++i) payload.versions.append(entry(QByteArray::number(i).constData(), 0));
    payload.latest = payload.versions.front();
    m_prefs.setString(QStringLiteral("app_update_payload_v1"), payload.toCacheText());
    m_window.resize(800, 700);
    SettingsDialog* dialog = openDialog();
    SettingsBody* body = dialog->body();
    body->updates()->setExpanded(true);
    QScrollArea* history = body->updates()->historyArea();
    QCoreApplication::processEvents();
    EXPECT_LE(history->height(), 280);
    // Both areas need room to scroll. Without it the wheel check below would prove nothing, so the
    // test stops here.
    ASSERT_GT(history->verticalScrollBar()->maximum(), 0);
    ASSERT_GT(body->verticalScrollBar()->maximum(), 0);
    auto* handoff = history->findChild<ScrollBoundaryHandoff*>();
    ASSERT_TRUE(handoff);
    EXPECT_EQ(handoff->outerArea(), body);

    // A wheel turn down at the history's end moves the body instead.
    history->verticalScrollBar()->setValue(history->verticalScrollBar()->maximum());
    // The body starts at the top, so any value above 0 afterwards comes from the wheel turn.
    body->verticalScrollBar()->setValue(0);
    const QPoint at = history->viewport()->rect().center();
    // An angle delta of -120 is one standard wheel notch downwards. The event goes to the
    // viewport, where real wheel input arrives, and sendEvent() delivers it before returning, so
    // the positions can be read at once.
    QWheelEvent wheel(at, history->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(history->viewport(), &wheel);
    EXPECT_GT(body->verticalScrollBar()->value(), 0);
    EXPECT_EQ(history->verticalScrollBar()->value(), history->verticalScrollBar()->maximum());
}

#include "settings_update_section_test.moc"
