/*
 * Creates most of the app's controllers on first use and ties together those that depend on each
 * other. The theme controller and the dark flag feed one palette observable, and the session
 * provider asks the shown browser to leave its form before the database changes. Controllers made
 * on demand are null until their accessor runs, so code here goes through the accessor unless it
 * handles null itself.
 */
#include "app/app_state.h"

#include "app/app_router.h"
#include "app/app_routes.h"
#include "app/app_update_texts.h"
#include "application/cloud/keychain_credential_store.h"
#include "application/db/database_library_log.h"
#include "core/prefs/app_logging_settings.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include <QApplication>
#include <QPalette>
#include <QStandardPaths>

AppState::AppState(PreferenceStore& prefs, QObject* parent) : AppState(prefs, Options{}, parent) {}

// The log takes its folder from m_options, not from the moved-from parameter, so m_options must
// stay declared before m_snackBarLog.
AppState::AppState(PreferenceStore& prefs, Options options, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_options(std::move(options)), m_snackBarLog(prefs, m_options.documentsFolder) {
    if (!m_options.update.messages) m_options.update.messages = std::make_shared<AppUpdateTexts>();
    routeLibraryLog();
    m_dbSession.setLeaveCheck([this] { return leaveBrowserForm(); });
}

QCoro::Task<bool> AppState::leaveBrowserForm() {
    const QPointer<EntityBrowserController> browser = m_browserController.value();
    if (!browser) co_return true;
    co_return co_await browser->mayLeaveForm();
}

QCoro::Task<> AppState::leaveBrowserThenGo(QString location) {
    QPointer<AppState> self(this);
    // A move within /entities does not leave the browser, so it skips the check. After the wait
    // the state itself may be gone, hence the test of self.
    if (!location.startsWith(QLatin1String("/entities"))) {
        if (!co_await leaveBrowserForm() || !self) co_return;
    }
    appRouter().go(location);
}

void AppState::routeLibraryLog() {
    // SQLCipher's own lines join the application's log while logging is on;
    // otherwise the library stays silent (it would print to stderr).
    DatabaseLibraryLog::route(AppLoggingSettings::isEnabled(m_prefs) ? m_snackBarLog.filePath() : QString());
}

// Defined here because destroying the unique_ptr to AppRouter needs the complete type, which the
// header only forward-declares.
AppState::~AppState() = default;

CredentialStore& AppState::credentials() {
    if (m_options.cloud.credentials) return *m_options.cloud.credentials;
    if (!m_options.credentials) m_options.credentials = std::make_shared<KeychainCredentialStore>();
    return *m_options.credentials;
}

UiThemeController& AppState::uiTheme() {
    if (!m_uiTheme) {
        m_uiTheme = std::make_unique<UiThemeController>(m_prefs);
        connect(m_uiTheme.get(), &ObservableBase::changed, this, &AppState::updateActiveUiColors);
        // The connection reports later changes only; this call computes the first palette and
        // needs m_uiTheme to be set already.
        updateActiveUiColors();
    }
    return *m_uiTheme;
}

Observable<UiThemeColors>& AppState::activeUiColors() {
    uiTheme();
    return m_activeUiColors;
}

void AppState::setAppThemeDark(bool dark) {
    // An unset flag equals neither true nor false, so the first report gets through.
    if (m_appThemeDark == dark) return;
    m_appThemeDark = dark;
    updateActiveUiColors();
}

bool AppState::appThemeDark() const {
    // For example, a window colour of #202020 has lightness 32, below 128, and counts as dark.
    return m_appThemeDark.value_or(QApplication::palette().color(QPalette::Window).lightness() < 128);
}

void AppState::updateActiveUiColors() {
    if (!m_uiTheme) return;
    const UiThemeColors& colors = m_uiTheme->value().current(appThemeDark());
    // An equal palette is not set again, so a change without visible effect leaves the pages
    // alone.
    if (colors != m_activeUiColors.value()) m_activeUiColors.set(colors);
}

AppLocaleController& AppState::appLocale() {
    if (!m_appLocale) m_appLocale = std::make_unique<AppLocaleController>(m_prefs);
    return *m_appLocale;
}

AppLoggingSettingsController& AppState::appLoggingEnabled() {
    if (!m_appLogging) {
        m_appLogging = std::make_unique<AppLoggingSettingsController>(m_prefs);
        connect(m_appLogging.get(), &ObservableBase::changed, this, &AppState::routeLibraryLog);
    }
    return *m_appLogging;
}

AppUpdateController& AppState::appUpdate() {
    if (!m_appUpdate) m_appUpdate = std::make_unique<AppUpdateController>(m_prefs, m_options.update);
    return *m_appUpdate;
}

BuilderSettingsController& AppState::builderEnabled() {
    if (!m_builderEnabled) m_builderEnabled = std::make_unique<BuilderSettingsController>(m_prefs);
    return *m_builderEnabled;
}


AppRouter& AppState::appRouter() {
    if (!m_appRouter) m_appRouter = buildAppRouter(*this);
    return *m_appRouter;
}

SnackBarLog::DocumentsFolder AppState::documentsFolder() const {
    if (m_options.documentsFolder) return m_options.documentsFolder;
    // Returns a callable, not a path: the platform's folder is looked up at each call.
    return [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
}
