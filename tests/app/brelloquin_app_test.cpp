/*
 * Checks that the root view follows AppState in its page, theme and language. A test changes a
 * preference, a setting of m_state or the simulated system theme, and then reads the result from
 * the view or from QApplication, whose palette and style sheet are shared by the whole process.
 * The theme is reported at once, while the palette gets there through a blend, so final colours
 * are awaited with the event loop running.
 */
#include "app/app_router.h"
#include "app/app_state.h"
#include "app/brelloquin_app.h"
#include "app/router_view.h"
#include "core/prefs/memory_preference_store.h"
#include "presentation/features/shell/shell_page.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class BrelloquinAppTest : public ::testing::Test {
protected:
    // Builds the expected theme from the settings the state holds now, so the comparisons do not
    // depend on particular colours.
    AppTheme themeOf(UiThemeBrightness brightness) {
        const UiThemeState& s = m_state.uiTheme().value();
        return buildAppTheme(brightness == UiThemeBrightness::dark ? s.dark : s.light, brightness);
    }
    // The window colour of the application's palette, which the view sets.
    static QColor window(const BrelloquinApp&) { return QApplication::palette().color(QPalette::Window); }

    MemoryPreferenceStore m_prefs;
    // Built from m_prefs, which therefore has to be declared before it.
    AppState m_state{m_prefs};
    bool m_systemDark = false;
    // Reads the flag at each call, so a test can switch the system's theme under a living view.
    BrelloquinApp::SystemIsDark systemIsDark = [this] { return m_systemDark; };
};

TEST_F(BrelloquinAppTest, ShowsTheRoutersPageUnderTheTitle) {
    BrelloquinApp app(m_state, systemIsDark);
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Brelloquin v1"));
    ASSERT_NE(app.routerView()->page(), nullptr);
    EXPECT_EQ(app.routerView()->page()->objectName(), QStringLiteral("dbGatePage"));
    m_state.appRouter().go(QStringLiteral("/templates"));
    // A page such as the catalogue comes wrapped in a ShellPage, so its own name is found on the
    // frame's child; the gate above is shown without a frame.
    auto* frame = qobject_cast<ShellPage*>(app.routerView()->page());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->child()->objectName(), QStringLiteral("templateCatalogPage"));
    EXPECT_EQ(BrelloquinApp::supportedLocales(),
              (QList<QLocale>{QLocale(QLocale::English), QLocale(QLocale::Russian)}));
}

TEST_F(BrelloquinAppTest, ThemeModeChoosesTheTheme) {
    // Has to be stored before the view is built. m_state already exists here, so the test relies
    // on the mode being read no earlier than the first use of the theme state.
    m_prefs.setInt(QStringLiteral("ui_theme_mode"), 1);
    BrelloquinApp app(m_state, systemIsDark);
    EXPECT_EQ(app.theme().brightness, UiThemeBrightness::dark);
    EXPECT_EQ(window(app), themeOf(UiThemeBrightness::dark).palette.color(QPalette::Window));
    EXPECT_EQ(qApp->styleSheet(), themeOf(UiThemeBrightness::dark).styleSheet);

    // A change blends over 200 ms from the old palette to the new one.
    m_state.uiTheme().setMode(UiThemeMode::light);
    EXPECT_EQ(app.theme().brightness, UiThemeBrightness::light);
    // No events have run since setMode, so the blend cannot have reached its end yet.
    EXPECT_NE(window(app), themeOf(UiThemeBrightness::light).palette.color(QPalette::Window));
    QTRY_COMPARE_WITH_TIMEOUT(window(app), themeOf(UiThemeBrightness::light).palette.color(QPalette::Window), kWaitGuardMs);
    // The whole palette must match, not just the window colour: the blend has to end on the exact
    // target.
    EXPECT_EQ(QApplication::palette(), themeOf(UiThemeBrightness::light).palette);
}

TEST_F(BrelloquinAppTest, AutoModeFollowsTheSystem) {
    m_prefs.setInt(QStringLiteral("ui_theme_mode"), 2);
    m_systemDark = true;
    BrelloquinApp app(m_state, systemIsDark);
    EXPECT_EQ(app.theme().brightness, UiThemeBrightness::dark);

    m_systemDark = false;
    // Changing the flag tells the view nothing; this event makes it ask again. sendEvent delivers
    // it before returning, so theme() can be checked straight away.
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&app, &themeChange);
    EXPECT_EQ(app.theme().brightness, UiThemeBrightness::light);
    QTRY_COMPARE_WITH_TIMEOUT(window(app), themeOf(UiThemeBrightness::light).palette.color(QPalette::Window), kWaitGuardMs);

    // Outside auto mode the system's setting is not followed.
    m_state.uiTheme().setMode(UiThemeMode::light);
    // The theme is light by now, so only a view that wrongly followed the system would turn dark.
    m_systemDark = true;
    QCoreApplication::sendEvent(&app, &themeChange);
    EXPECT_EQ(app.theme().brightness, UiThemeBrightness::light);
}

// The theme reaches every widget: a page's label and a dialog (a window
// of its own) read in the dark theme's colours; the application's palette
// and style sheet come back when the view goes.
TEST_F(BrelloquinAppTest, TheThemeReachesPagesAndDialogs) {
    const QPalette before = QApplication::palette();
    m_prefs.setInt(QStringLiteral("ui_theme_mode"), 1);
    {
        // The inner scope ends the view's life before the checks that the application's look is
        // restored.
        BrelloquinApp app(m_state, systemIsDark);
        app.resize(900, 700);
        app.show();
        // Declared after its parent, so it is destroyed first and leaves the parent's child list.
        // In the other order the parent would delete an object that lives on the stack.
        QDialog dialog(&app);
        auto* text = new QLabel(QStringLiteral("text"), &dialog);
        dialog.show();
        QApplication::processEvents();
        // Binding to a member of the returned temporary keeps the whole theme alive for the scope.
        const QPalette& dark = themeOf(UiThemeBrightness::dark).palette;
        QList<QLabel*> labels = app.findChildren<QLabel*>();
        // Without a label the loop below would pass without checking anything.
        ASSERT_FALSE(labels.isEmpty());
        for (QLabel* label : labels) {
            if (!label->isVisible()) continue;
            EXPECT_EQ(label->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText))
                << label->text().toStdString();
        }
        EXPECT_EQ(dialog.palette().color(QPalette::Window), dark.color(QPalette::Window));
        EXPECT_EQ(text->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    }
    EXPECT_EQ(QApplication::palette(), before);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(BrelloquinAppTest, LanguageSettingChoosesTheLocale) {
    BrelloquinApp app(m_state, systemIsDark);
    // The view already exists, so it has to follow the change, and do so before setMode returns.
    m_state.appLocale().setMode(AppLocaleMode::ru);
    EXPECT_EQ(app.appLocale().language(), QLocale::Russian);
    m_state.appLocale().setMode(AppLocaleMode::en);
    EXPECT_EQ(app.appLocale().language(), QLocale::English);
}

}  // namespace
