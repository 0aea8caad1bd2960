#pragma once

#include "app/app_theme.h"

#include <QList>
#include <QLocale>
#include <QPalette>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class AppLanguage;
class AppState;
class CloudSyncBinding;
class RouterView;

// The root view: the router's pages under the app's theme and language.
// It follows the router, the appearance (uiThemeProvider) and the language
// setting (appLocaleProvider): light mode takes the light theme, dark mode
// the dark theme, auto mode follows the system's light or dark setting; a
// change of theme blends the palette over 200 ms. The theme is the whole
// application's (dialogs are windows of their own, and widgets under a
// style sheet take no palette from their parent); the palette and style
// sheet it replaced come back when the view goes.
class BrelloquinApp : public QWidget {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Brelloquin v1";
    static constexpr int kThemeAnimationMs = 200;

    // Whether the system currently prefers a dark appearance.
    using SystemIsDark = std::function<bool()>;

    // The state must outlive the view. Without a SystemIsDark, the system's
    // palette decides (dark when its window colour is darker than its text),
    // read with the app's own palette set aside.
    explicit BrelloquinApp(AppState& state, SystemIsDark systemIsDark = {}, QWidget* parent = nullptr);
    ~BrelloquinApp() override;

    // The locales the app offers, in order: English, Russian.
    static QList<QLocale> supportedLocales();

    RouterView* routerView() const { return m_routerView; }
    // Around the router's pages: keeps the open database's sync running
    // while the entity browser is shown.
    CloudSyncBinding* cloudSyncBinding() const { return m_syncBinding; }
    // The theme in effect (the target while a change is being blended).
    const AppTheme& theme() const { return m_theme; }
    // The language in effect.
    QLocale appLocale() const;

protected:
    bool event(QEvent* event) override;

private:
    void applyTheme(bool animate);
    void blend(double progress);
    // Makes `palette` and the theme's style sheet the application's.
    void setAppTheme(const QPalette& palette);

    AppState& m_state;
    SystemIsDark m_systemIsDark;
    std::unique_ptr<AppLanguage> m_language;
    RouterView* m_routerView;
    CloudSyncBinding* m_syncBinding;
    AppTheme m_theme;
    bool m_themeApplied = false;
    QPalette m_fromPalette;
    // What the application had before the theme.
    QPalette m_previousPalette;
    QString m_previousStyleSheet;
    QVariantAnimation m_themeAnimation;
};
