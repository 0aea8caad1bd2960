#pragma once

#include "app/app_locale_controller.h"
#include "app/app_logging_settings_controller.h"
#include "app/app_update_controller.h"
#include "app/builder_settings_controller.h"
#include "app/ui_theme_controller.h"
#include "app/settings/cloud_connection_prefs.h"
#include "application/cloud/cloud_http_client.h"
#include "application/db/db_session_provider.h"
#include "application/templates/template_catalog_service.h"
#include "core/async/timer_clock.h"
#include "core/state/observable.h"
#include "presentation/features/builder/builder_repair_references.h"
#include "presentation/utils/snack_bar_log.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppRouter;
class CredentialStore;
class EntityBrowserController;
class PreferenceStore;

// The app-wide state container. Each provider's controller is created on
// its first read and lives as long as the container (the app).
class AppState : public QObject {
    Q_OBJECT
public:
    // What the settings' cloud section works with.
    struct CloudOptions {
        // Keeps the API key and the password; the app's store (credentials())
        // when null.
        CredentialStore* credentials = nullptr;
        // The endpoint of a server preset; the vendor's when empty.
        CloudConnectionPrefs::EndpointForPreset endpointForPreset;
        // Limits of the cloud requests; the account service's when none.
        std::optional<CloudHttpPolicy> http;
        // The device's languages; the system's when empty.
        std::function<QList<QLocale>()> deviceLocales;
    };
    struct Options {
        AppUpdateServiceOptions update;
        CloudOptions cloud;
        SnackBarLog::DocumentsFolder documentsFolder;  // the platform's when empty
        // The store of the cloud secrets; the operating system's when none.
        std::shared_ptr<CredentialStore> credentials;
    };

    // The store must outlive the container.
    explicit AppState(PreferenceStore& prefs, QObject* parent = nullptr);
    AppState(PreferenceStore& prefs, Options options, QObject* parent = nullptr);
    ~AppState() override;

    PreferenceStore& preferences() const { return m_prefs; }
    // The cloud secrets (API key, password, account token) of the whole app:
    // the cloud options' store when given, else the options' or the one set
    // before first use, else the operating system's keychain.
    CredentialStore& credentials();
    void setCredentials(std::shared_ptr<CredentialStore> credentials) { m_options.credentials = std::move(credentials); }
    // How the template catalog reaches the cloud; set before the catalogue
    // page is built.
    TemplateCatalogServiceOptions& templateCatalogOptions() { return m_templateCatalog; }
    const CloudOptions& cloudOptions() const { return m_options.cloud; }
    // The clock of the record screens' timers (leases, idle time, the wait
    // for the device registration): the process clock unless one is set
    // before the browser is built. The clock must outlive the app.
    TimerClock& timerClock() const { return m_timerClock ? *m_timerClock : TimerClock::system(); }
    void setTimerClock(TimerClock* clock) { m_timerClock = clock; }

    UiThemeController& uiTheme();
    // The palette in effect: the dark one in dark mode, and in auto mode
    // while the app's theme is dark; the light one otherwise. Replaced (and
    // told) whenever the appearance or the app's theme changes, so that every
    // page follows a change at once.
    Observable<UiThemeColors>& activeUiColors();
    // Told by the view that applies the app's theme which one it applies.
    // Until then the application's palette decides.
    void setAppThemeDark(bool dark);
    bool appThemeDark() const;
    AppLocaleController& appLocale();
    AppLoggingSettingsController& appLoggingEnabled();
    AppUpdateController& appUpdate();
    DbSessionProvider& dbSession() { return m_dbSession; }
    BuilderSettingsController& builderEnabled();
    // The builder page's reference check (none while no builder page has
    // registered it) and its busy flag (false at start).
    Observable<BuilderRepairReferencesAction>& builderRepairReferencesAction() { return m_repairAction; }
    Observable<bool>& builderRepairReferencesBusy() { return m_repairBusy; }
    // The controller of the entity browser shown, published by its host page;
    // none at start and once that controller is gone.
    Observable<QPointer<EntityBrowserController>>& currentEntityBrowserController() { return m_browserController; }
    // Leaves the shown browser's record form (typed edits of a stored record
    // saved, a typed new record kept unless the user discards it): true when
    // no form holds anything back, false when the user keeps it. The open
    // database is replaced or closed only after this (the leave check of
    // dbSession()).
    QCoro::Task<bool> leaveBrowserForm();
    // Goes to `location`; leaving the browser for another screen leaves its
    // record form first, and when the user keeps it nothing happens.
    QCoro::Task<> leaveBrowserThenGo(QString location);
    // Built on first read; lives as long as the container.
    AppRouter& appRouter();
    const SnackBarLog& snackBarLog() const { return m_snackBarLog; }
    // The documents folder: the options' one, else the platform's.
    SnackBarLog::DocumentsFolder documentsFolder() const;

private:
    // Points SQLCipher's own log at the application's log, or silences it,
    // after the logging switch.
    void routeLibraryLog();
    void updateActiveUiColors();
    PreferenceStore& m_prefs;
    Options m_options;
    SnackBarLog m_snackBarLog;
    std::unique_ptr<UiThemeController> m_uiTheme;
    std::optional<bool> m_appThemeDark;
    Observable<UiThemeColors> m_activeUiColors;
    std::unique_ptr<AppLocaleController> m_appLocale;
    std::unique_ptr<AppLoggingSettingsController> m_appLogging;
    std::unique_ptr<AppUpdateController> m_appUpdate;
    DbSessionProvider m_dbSession;
    std::unique_ptr<BuilderSettingsController> m_builderEnabled;
    Observable<BuilderRepairReferencesAction> m_repairAction;
    Observable<bool> m_repairBusy{false};
    Observable<QPointer<EntityBrowserController>> m_browserController;
    std::unique_ptr<AppRouter> m_appRouter;
    TemplateCatalogServiceOptions m_templateCatalog;
    TimerClock* m_timerClock = nullptr;
};
