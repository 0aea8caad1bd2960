/*
 * Drives the settings dialog with mouse clicks and picker signals, then checks where the effect
 * has to land: in the widgets, in the app-wide state and in the preference store. Dialogs usually
 * come from the fixture's openDialog(), so the session, preferences and system theme they should
 * start from are set beforehand, and later changes to the state must reach the open dialog by
 * themselves. Links go to a catcher for one URL scheme or to an opener that refuses, which lets a
 * test read the address that was asked for. Loops that open one dialog per table row delete it
 * before the next row, as it would otherwise live on under the same window.
 */
#include "settings_fixture.h"

#include "app/app_language.h"
#include "app/settings/settings_appearance_section.h"
#include "app/settings/settings_section.h"
#include "app/settings/settings_update_section.h"
#include "application/update/app_distribution.h"
#include "presentation/utils/link_opener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QAbstractButton>
#include <QToolButton>
#include <QUrlQuery>

#include "support/url_catcher.h"

#include <gtest/gtest.h>

namespace {

// An opener that can open nothing.
class RefusingOpener : public LinkOpener {
public:
    // Records the request before reporting failure, so a test can check both that the link was
    // asked for and what the caller does with false.
    bool open(const QUrl& url) override {
        asked.append(url);
        return false;
    }
    // Requests in call order with repeats kept, so the size is the number of attempts.
    QList<QUrl> asked;
};

}  // namespace

// Checks both sides of the 600 pixel limit on new dialogs, then crosses it in both directions
// while one dialog stays open.
TEST_F(SettingsDialogTest, CompactBelowSixHundredAndDecidedAgainOnResize) {
    struct Case {
        int windowWidth;
        bool compact;
        int maxWidth;
    };
    // The margin per side is 12 when compact and 40 otherwise. So a window of 599 allows 575 and
    // one of 600 allows just 520: the dialog gets narrower as the window passes the limit.
    const Case cases[] = {{599, true, 599 - 24}, {600, false, 600 - 80}, {460, true, 460 - 24}};
    for (const Case& c : cases) {
        m_window.resize(c.windowWidth, 700);
        SettingsDialog* dialog = openDialog();
        EXPECT_EQ(dialog->isCompact(), c.compact) << c.windowWidth;
        EXPECT_EQ(dialog->maximumWidth(), c.maxWidth) << c.windowWidth;
        // Compact fills the window's width less 24; otherwise it keeps 40
        // from each side.
        if (c.compact) {
            // Minimum and maximum are equal here, which fixes the width. The other mode is merely
            // capped, hence the looser check below.
            EXPECT_EQ(dialog->minimumWidth(), c.windowWidth - 24) << c.windowWidth;
        } else {
            EXPECT_LE(dialog->width(), c.windowWidth - 80) << c.windowWidth;
        }
        // For the height of 700 this gives 676 when compact and 620 otherwise.
        EXPECT_EQ(dialog->maximumHeight(), 700 - 2 * (c.compact ? 12 : 40)) << c.windowWidth;
        delete dialog;
    }
    // Going from 800 to 500 to 700 on one dialog shows that the mode is not settled once at
    // construction.
    m_window.resize(800, 700);
    SettingsDialog* dialog = openDialog();
    EXPECT_FALSE(dialog->isCompact());
    m_window.resize(500, 700);
    EXPECT_TRUE(dialog->isCompact());
    m_window.resize(700, 700);
    EXPECT_FALSE(dialog->isCompact());
}

TEST_F(SettingsDialogTest, TitleShowsTheVersionAndSectionsStartCollapsed) {
    SettingsDialog* dialog = openDialog();
    EXPECT_EQ(dialog->versionLabel()->text(), QStringLiteral("v.2.4.1 b1112"));
    const QList<SettingsSection*> sections = dialog->body()->sections();
    // An assertion that stops the test, because sections[2] is used further down.
    ASSERT_EQ(sections.size(), 5);
    QStringList titles;
    for (SettingsSection* section : sections) {
        titles << section->title();
        EXPECT_FALSE(section->isExpanded()) << section->title().toStdString();
    }
    EXPECT_EQ(titles, (QStringList{"Appearance", "Updates", "Maintenance", "Cloud", "Builder"}));
    // Index 2 is Maintenance in the list above. Checking isVisible() on a row inside it proves
    // more than the flag does, since Qt reports a widget as visible only when its parents are
    // shown too.
    QTest::mouseClick(sections[2]->header(), Qt::LeftButton);
    EXPECT_TRUE(sections[2]->isExpanded());
    EXPECT_TRUE(dialog->body()->refreshRow()->isVisible());
    // Closing and opening again starts collapsed.
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // openDialog() builds a new dialog over the same state and preferences, so this also shows
    // that the expanded state is not carried over through either of them.
    EXPECT_FALSE(openDialog()->body()->maintenance()->isExpanded());
}

// A blank in either part rejects the pair as a whole: "3.0" with a build of two spaces gives
// v.2.1.0 b1, not v.3.0 b1. Blanks around a usable part are trimmed, so " 2.4.1 " and " 1112" give
// v.2.4.1 b1112.
TEST_F(SettingsDialogTest, VersionLabelFallsBackWhenAPartIsBlank) {
    const std::tuple<QString, QString, QString> cases[] = {
        {QStringLiteral(" 2.4.1 "), QStringLiteral(" 1112"), QStringLiteral("v.2.4.1 b1112")},
        {QString(), QStringLiteral("5"), QStringLiteral("v.2.1.0 b1")},
        {QStringLiteral("3.0"), QStringLiteral("  "), QStringLiteral("v.2.1.0 b1")},
    };
    for (const auto& [version, build, expected] : cases)
        EXPECT_EQ(SettingsDialog::loadVersionLabel({version, build}), expected);
}

// With a database open, the path has to equal /entities or /builder exactly. A longer path such as
// /builder/calendars does not count, and neither does /entities/ with its trailing slash. Without
// a database even the two right paths leave the switch disabled.
TEST_F(SettingsDialogTest, BuilderSwitchIsEnabledOnlyWithADatabaseOnEntitiesOrBuilder) {
    struct Case {
        bool dbOpen;
        bool isDbRoute;
        const char* path;
        bool enabled;
    };
    const Case cases[] = {
        {true, false, "/entities", true},
        {true, false, "/builder", true},
        {false, false, "/entities", false},
        {false, false, "/builder", false},
        {true, true, "/db", false},
        {true, false, "/builder/calendars", false},
        {true, false, "/builder/resource-rules", false},
        {true, false, "/templates", false},
        {true, false, "/entities/", false},
    };
    for (const Case& c : cases) {
        // The database is opened once, by the first row that needs it. Rows without a database
        // publish null while m_session keeps the session, so later rows can publish the same one
        // again and TearDown still closes it.
        if (c.dbOpen && !m_session) openDb();
        m_state->dbSession().set(c.dbOpen ? m_session : nullptr);
        SettingsDialog* dialog = openDialog(c.isDbRoute, QString::fromLatin1(c.path));
        EXPECT_EQ(dialog->body()->builderSwitch()->isEnabled(), c.enabled) << c.path << " db " << c.dbOpen;
        // The logging switch is always enabled.
        EXPECT_TRUE(dialog->body()->loggingSwitch()->isEnabled());
        delete dialog;
    }
    // Closing the database while the dialog is open disables the switch.
    m_state->dbSession().set(m_session);
    SettingsDialog* dialog = openDialog();
    EXPECT_TRUE(dialog->body()->builderSwitch()->isEnabled());
    // Route and path stay as they were and the dialog is not reopened, so the switch has to react
    // to the session change alone.
    m_state->dbSession().set(nullptr);
    EXPECT_FALSE(dialog->body()->builderSwitch()->isEnabled());
}

// Turning the mode on goes to /builder, even when the path is /builder already. Turning it off
// leaves /builder for /entities, but from /entities it navigates nowhere, which is the row with
// the empty list.
TEST_F(SettingsDialogTest, BuilderSwitchStoresTheModeThenNavigates) {
    struct Case {
        bool startOn;
        const char* path;
        QStringList navigations;
    };
    const Case cases[] = {
        {false, "/entities", {"/builder"}},
        {true, "/entities", {}},
        {true, "/builder", {"/entities"}},
        {false, "/builder", {"/builder"}},
    };
    // Without a session the switch would be disabled and the clicks below would change nothing.
    openDb();
    for (const Case& c : cases) {
        m_navigations.clear();
        // Set before the dialog opens, as the click of the previous row has left the mode flipped.
        m_state->builderEnabled().setEnabled(c.startOn);
        SettingsDialog* dialog = openDialog(false, QString::fromLatin1(c.path));
        QCheckBox* builder = dialog->body()->builderSwitch();
        // Sections start collapsed. Expanding this one shows the switch, so that it can take a
        // click and has its proper height.
        dialog->body()->builder()->setExpanded(true);
        EXPECT_EQ(builder->isChecked(), c.startOn);
        // A plain mouseClick() aims at the centre of the widget, but a QCheckBox reacts just on
        // its indicator and text. On a wide row the centre can miss both, so the click goes 8
        // pixels from the left edge.
        QTest::mouseClick(builder, Qt::LeftButton, {}, QPoint(8, builder->height() / 2));
        EXPECT_EQ(m_state->builderEnabled().value(), !c.startOn) << c.path;
        // The state could change in memory alone, so the stored preference is checked as well.
        EXPECT_EQ(m_prefs.getBool(QStringLiteral("builder_enabled")), !c.startOn) << c.path;
        EXPECT_EQ(m_navigations, c.navigations) << c.path;
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        delete dialog;
    }
}

// Opens on the /db route with no database, where the builder switch is disabled, to show that
// logging does not depend on either. Both directions are covered: a click writes the state, and a
// change of the state moves the checkbox.
TEST_F(SettingsDialogTest, LoggingSwitchFollowsAndWritesTheSetting) {
    SettingsDialog* dialog = openDialog(true, QStringLiteral("/db"));
    dialog->body()->builder()->setExpanded(true);
    QCheckBox* logging = dialog->body()->loggingSwitch();
    EXPECT_FALSE(logging->isChecked());
    QTest::mouseClick(logging, Qt::LeftButton, {}, QPoint(8, logging->height() / 2));
    EXPECT_TRUE(m_state->appLoggingEnabled().value());
    // Changed from outside the dialog, so the checkbox must follow without being clicked.
    m_state->appLoggingEnabled().setEnabled(false);
    EXPECT_FALSE(logging->isChecked());
}

TEST_F(SettingsDialogTest, AppearanceShowsTheActivePaletteAndWritesChoices) {
    // The environment's appThemeIsDark callback reads this member on each call. With it true,
    // automatic mode has to resolve to the dark palette.
    m_systemDark = true;
    SettingsDialog* dialog = openDialog();
    SettingsAppearanceSection* appearance = dialog->body()->appearance();
    appearance->setExpanded(true);
    // Stops the test if swatches are missing, because at(5) below needs six of them.
    ASSERT_EQ(appearance->swatches().size(), 8);

    QTest::mouseClick(appearance->swatches().at(5), Qt::LeftButton);  // blue
    // One click has to reach both palettes: the light one is checked here, and blue is found
    // marked again below while the dark one is active.
    EXPECT_EQ(m_state->uiTheme().value().light.base.rgba(), 0xFF2B6DD8u);
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user.
    // The test therefore emits it by hand to stand for a pick.
    appearance->themeModePicker()->setCurrentIndex(1);
    emit appearance->themeModePicker()->activated(1);
    ASSERT_EQ(m_state->uiTheme().value().mode, UiThemeMode::automatic);
    // Auto on a dark system: the dark palette, and the blue swatch marked.
    EXPECT_EQ(appearance->activePalette(), m_state->uiTheme().value().dark);
    EXPECT_EQ(appearance->markedPresetKey(), QStringLiteral("blue"));
    const QString appBackground = m_state->uiTheme().value().dark.appBackground.name(QColor::HexArgb);
    // The colour is compared in its #AARRGGBB form, so the sample's style sheet has to write it
    // with the alpha part.
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("sample_0"))->styleSheet().contains(appBackground));

    // The picker's rows are 0 for light, 1 for automatic and 2 for dark. As the system is dark in
    // this test, automatic expects the dark palette just like row 2.
    const std::tuple<int, UiThemeMode, bool> modes[] = {
        {0, UiThemeMode::light, false}, {2, UiThemeMode::dark, true}, {1, UiThemeMode::automatic, true}};
    for (const auto& [index, mode, dark] : modes) {
        emit appearance->themeModePicker()->activated(index);
        EXPECT_EQ(m_state->uiTheme().value().mode, mode);
        EXPECT_EQ(appearance->activePalette(),
                  dark ? m_state->uiTheme().value().dark : m_state->uiTheme().value().light);
        // Emitting activated() does not move the picker by itself. The index matches because the
        // section sets it from the new mode.
        EXPECT_EQ(appearance->themeModePicker()->currentIndex(), index);
    }
    const std::pair<int, AppLocaleMode> languages[] = {
        {2, AppLocaleMode::ru}, {1, AppLocaleMode::en}, {0, AppLocaleMode::system}};
    for (const auto& [index, mode] : languages) {
        emit appearance->languagePicker()->activated(index);
        EXPECT_EQ(m_state->appLocale().value().mode, mode);
    }
}

// A key that the label table lacks comes back unchanged, so "teal" stays "teal" and an empty key
// stays empty. The key "pink" is labelled Purple, so a label cannot be used as a key.
TEST_F(SettingsDialogTest, PresetLabelsFollowTheTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"pink", "Purple"}, {"mono", "Black and white"}, {"red", "Red"}, {"teal", "teal"}, {"", ""}};
    for (const auto& [key, label] : cases)
        EXPECT_EQ(SettingsAppearanceSection::presetLabel(QString::fromLatin1(key)), QString::fromLatin1(label));
    QStringList keys;
    for (const UiThemePreset& preset : UiThemePreset::all()) keys << preset.key;
    // The order matters to the swatches: the appearance test clicks index 5 and expects "blue",
    // which is the sixth key here.
    EXPECT_EQ(keys, (QStringList{"red", "orange", "yellow", "green", "cyan", "blue", "pink", "mono"}));
    // Index 6 is "pink" in the order above.
    EXPECT_EQ(UiThemePreset::all().at(6).colour, 0xFF5A0E91u);
}

// Covers the mail with no install id stored and then with one. The first part also checks that
// asking for support does not create the id as a side effect.
TEST_F(SettingsDialogTest, SupportMailCarriesVersionBuildAndInstallId) {
    UrlCatcher catcher({QStringLiteral("mailto")});
    SettingsDialog* dialog = openDialog();
    QTest::mouseClick(dialog->body()->supportButton(), Qt::LeftButton);
    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrlQuery query(catcher.urls.front());
    // Full decoding turns the escaped line breaks of the mailto address back into real ones, so
    // the body can be compared as plain text.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Version: 2.4.1\nBuild: 1112\nInstall ID: not created\n"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Support request"));
    EXPECT_FALSE(m_prefs.contains(QStringLiteral("cloud_install_device_id_v1"))) << "the mail never makes an id";
    EXPECT_TRUE(snacks().isEmpty());

    // Stored with a space on both sides, while the mail must show the id without them.
    m_prefs.setString(QStringLiteral("cloud_install_device_id_v1"), QStringLiteral(" bq-5f-a0 "));
    QTest::mouseClick(openDialog()->body()->supportButton(), Qt::LeftButton);
    // The catcher was not cleared, so this counts the first mail too and back() is the new one.
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_TRUE(QUrlQuery(catcher.urls.back())
                    .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .endsWith(QStringLiteral("Install ID: bq-5f-a0\n")));
}

TEST_F(SettingsDialogTest, AMailClientThatCannotOpenIsReported) {
    RefusingOpener opener;
    // openDialog() takes no environment, so the dialog is built by hand with the opener swapped
    // in. It gets the same parent as the others, which is how TearDown finds it.
    SettingsEnvironment env = environment();
    env.links = &opener;
    auto* dialog = new SettingsDialog(env, false, QStringLiteral("/entities"), &m_window);
    dialog->open();
    QTest::mouseClick(dialog->body()->supportButton(), Qt::LeftButton);
    // One request means that a refusal is reported without a second attempt.
    ASSERT_EQ(opener.asked.size(), 1);
    EXPECT_EQ(opener.asked.front().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(snacks(), QStringList{QStringLiteral("Could not open the mail client.")});
}

// A stored URL that is not blank wins over the preset and gives "custom", even beside the preset
// "ru". A blank one, such as two spaces, counts as absent and leaves the choice to the preset.
TEST_F(SettingsDialogTest, GuideFollowsTheConfiguredRegion) {
    UrlCatcher catcher({QStringLiteral("https")});
    const std::tuple<std::optional<QString>, std::optional<QString>, QString> cases[] = {
        // Nothing stored: the section shows the EU server of an English UI.
        {std::nullopt, std::nullopt, QStringLiteral("eu")},
        {std::nullopt, QStringLiteral("ru"), QStringLiteral("ru")},
        {QStringLiteral("  "), QStringLiteral("eu"), QStringLiteral("eu")},
        {QStringLiteral("https://my.example/api"), QStringLiteral("ru"), QStringLiteral("custom")},
    };
    for (const auto& [url, preset, region] : cases) {
        // The preferences last for the whole test, so both keys are removed first. A row with no
        // value then tests a missing key, not one left by the row before.
        m_prefs.remove(QStringLiteral("cloud_api_url"));
        m_prefs.remove(QStringLiteral("cloud_api_preset"));
        if (url) m_prefs.setString(QStringLiteral("cloud_api_url"), *url);
        if (preset) m_prefs.setString(QStringLiteral("cloud_api_preset"), *preset);
        SettingsDialog* dialog = openDialog();
        EXPECT_EQ(dialog->body()->helpRegion(), region);
        // Cleared so that the single URL expected below belongs to this click.
        catcher.urls.clear();
        QTest::mouseClick(dialog->body()->guideRow()->button(), Qt::LeftButton);
        ASSERT_EQ(catcher.urls.size(), 1);
        // The expected address comes from appHelpUri() as well, so this checks which language and
        // region are passed, not how the address is spelled.
        EXPECT_EQ(catcher.urls.front(), appHelpUri(QStringLiteral("en"), region));
        delete dialog;
    }
}

TEST_F(SettingsDialogTest, TextsFollowTheLanguage) {
    // The system languages are supplied as English, so the result does not depend on the machine
    // that runs the test.
    AppLanguage language(m_state->appLocale(), [] { return QList<QLocale>{QLocale("en")}; });
    openDb();
    SettingsDialog* dialog = openDialog();
    SettingsBody* body = dialog->body();
    m_state->appLocale().setMode(AppLocaleMode::ru);
    // QApplication posts the language change to its top-level windows, so the texts are read after
    // the event queue has run.
    QCoreApplication::processEvents();
    QStringList titles;
    for (SettingsSection* section : body->sections()) titles << section->title() + " / " + section->subtitle();
    // The Russian texts are already collected. Switching back on the same body shows below that
    // its widgets return to English without being rebuilt.
    m_state->appLocale().setMode(AppLocaleMode::en);
    QCoreApplication::processEvents();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Оформление / Выбор темы, языка и пробники"),
                                   QStringLiteral("Обновления / Установлена актуальная версия"),
                                   QStringLiteral("Обслуживание / Обновление формул и связей"),
                                   QStringLiteral("Cloud / Подключение аккаунта"),
                                   QStringLiteral("Билдер / Создание и настройка БД")}));
    EXPECT_EQ(body->sections().front()->title(), QStringLiteral("Appearance"));
    EXPECT_EQ(body->saveHashRow()->subtitle(), QStringLiteral("Snapshot is not saved"));
}
