#pragma once

#include "app/app_router.h"
#include "app/settings/settings_environment.h"
#include "app/ui_theme_state.h"
#include "application/db/db_gate_state.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/entity_browser/entity_browser_host_page.h"
#include "presentation/features/templates/template_catalog_page.h"

#include <QCoro/QCoroTask>

#include <memory>

class AppState;

// The six routes of the app, in order: /db, /entities, /templates, /builder,
// /builder/calendars, /builder/resource-rules.
QList<AppRoute> appRoutes(AppState& state);

// What the database gate reads and calls: the app's preferences, session,
// documents folder and router.
DbGateState::Environment dbGateEnvironment(AppState& state);

// What the settings dialog works with: the app's state and router.
SettingsEnvironment settingsEnvironment(AppState& state);

// The catalogue's settings button: builder mode off, then the settings
// dialog over `parent` as opened from /db; completes when it closes.
QCoro::Task<> openSettingsFromGate(AppState& state, QWidget* parent);

// The palette every reader of the theme uses now (dark while the app's
// theme is dark).
const UiThemeColors& currentUiThemeColors(AppState& state);

// What the builder page reads and calls: the open database, the current
// palette's sidebar colour and its changes, and the router.
BuilderPage::Options builderPageOptions(AppState& state);

// What the browser's host page reads and calls: the open database, the
// published controller, the preferences, the router and the current
// palette's grid and sidebar colours.
EntityBrowserHostPage::Options entityBrowserHostOptions(AppState& state);

// What the template catalogue reads and calls: the open database, the
// preferences and credentials, the documents folder, the router and how the
// catalog reaches the cloud.
TemplateCatalogPage::Options templateCatalogPageOptions(AppState& state);

// The app's router (appRouterProvider): the six routes, the redirect over
// the open database and builder mode (read when it runs, not watched), and
// a refresh notifier that re-runs the redirect whenever the open database
// changes. The state must outlive the router.
std::unique_ptr<AppRouter> buildAppRouter(AppState& state);
