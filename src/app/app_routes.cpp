/*
 * Wires the app state into the screens. The option functions fill a page's options with pointers
 * into the state and with callables that look values up when called, so location, palette and
 * language are those at the time of use. The route factories run these functions when a page is
 * made, while the router's redirect reads the session and builder mode on each pass. Pages,
 * pending tasks and the router refer to the state without owning it, so it must outlive them.
 */
#include "app/app_routes.h"

#include "app/app_localizations.h"
#include "app/app_redirect.h"
#include "app/app_state.h"
#include "app/router_refresh_notifier.h"
#include "app/settings/settings_dialog.h"
#include "app/shell_frame.h"
#include "application/templates/localized_template_catalog_messages.h"
#include "application/templates/template_catalog_service.h"
#include "application/templates/template_update_service.h"
#include "application/db/db_gate_cloud.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/calendar_builder/calendar_builder_page.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/entity_browser/entity_browser_host_page.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "presentation/features/shell/entity_calendar_pane.h"
#include "presentation/features/templates/template_catalog_page.h"
#include "presentation/features/templates/template_update_dialog.h"

DbGateState::Environment dbGateEnvironment(AppState& state) {
    DbGateState::Environment env;
    env.prefs = &state.preferences();
    env.sessions = &state.dbSession();
    env.documentsFolder = state.documentsFolder();
    env.location = [&state] { return state.appRouter().location(); };
    env.navigate = [&state](const QString& location) { state.appRouter().go(location); };
    env.setBuilderMode = [&state](bool enabled) { state.builderEnabled().setEnabled(enabled); };
    env.credentials = &state.credentials();
    return env;
}

SettingsEnvironment settingsEnvironment(AppState& state) {
    SettingsEnvironment env;
    env.state = &state;
    // The builder switch leaves the browser: its record form is left first.
    env.navigate = [&state](const QString& location) {
        // QCoro starts a coroutine at once and lets it run on after its Task is destroyed, so the
        // caller does not wait for the form check.
        QCoro::Task<> going = state.leaveBrowserThenGo(location);
        Q_UNUSED(going);
    };
    env.appThemeIsDark = [&state] { return state.appThemeDark(); };
    return env;
}

QCoro::Task<> openSettingsFromGate(AppState& state, QWidget* parent) {
    // Done before the dialog opens, so the settings start with builder mode off; a switch that is
    // already off is not written again.
    if (state.builderEnabled().value()) state.builderEnabled().setEnabled(false);
    co_await SettingsDialog::showModal(parent, settingsEnvironment(state), true, QStringLiteral("/db"));
}

namespace {

// The settings may have changed the cloud connection: the list follows.
QCoro::Task<> openSettingsFromGatePage(AppState& state, QPointer<DbGatePage> page) {
    co_await openSettingsFromGate(state, page.data());
    // The page can be destroyed while the dialog is open; the QPointer is then null and the reload
    // is skipped.
    if (page) co_await page->state().cloud().loadCloudList();
}

}  // namespace

// The first call also creates the theme controller, so the palette is computed before it is read.
// The result refers to the state's own value: copy fields that must survive a theme change.
const UiThemeColors& currentUiThemeColors(AppState& state) { return state.activeUiColors().value(); }

namespace {

// A template's versions from the catalog, for the builder's publish dialog.
QCoro::Task<TemplateCatalogDetail> fetchCatalogVersions(AppState* state, QString templateUid) {
    // The service is a local of the coroutine, so it lives in its frame until the fetch has
    // finished.
    TemplateCatalogService catalog(state->preferences(), state->credentials(), state->templateCatalogOptions());
    co_return co_await catalog.fetchVersions(std::move(templateUid),
                                             std::make_shared<const LocalizedTemplateCatalogMessages>());
}

// The structure update dialog for a version chosen on the catalogue page:
// the database it updated, or none.
QCoro::Task<std::optional<DbEntry>> runTemplateUpdateDialog(AppState* state,
                                                            std::shared_ptr<const TemplateUpdateService> updates,
                                                            QWidget* parent, TemplateUpdateRequest request) {
    TemplateUpdateDialog::Services services;
    services.updates = std::move(updates);
    services.prefs = &state->preferences();
    services.credentials = &state->credentials();
    // The session pointer is dereferenced without a check, so a request must carry one. Payload
    // and targets are moved out of the request here.
    const std::optional<TemplateUpdateSelectionResult> result = co_await TemplateUpdateDialog::run(
        parent, std::move(request.payload), *request.session, std::move(request.targets), std::move(services));
    if (!result) co_return std::nullopt;
    co_return result->target;
}

}  // namespace

BuilderPage::Options builderPageOptions(AppState& state) {
    BuilderPage::Options options;
    options.environment.sessions = &state.dbSession();
    // Gives the colour at the time of the call; the observable on the next line tells the page
    // when to ask again.
    options.sidebarActive = [&state] { return currentUiThemeColors(state).sidebarActive; };
    options.themeChanges = &state.activeUiColors();
    options.navigate = [&state](const QString& location) { state.appRouter().go(location); };
    builder::BuilderPageState::Environment& env = options.environment;
    env.prefs = &state.preferences();
    env.credentials = &state.credentials();
    env.cloudEdit.publishClock = &state.timerClock();
    options.fetchTemplateVersions = [&state](QString templateUid) {
        return fetchCatalogVersions(&state, std::move(templateUid));
    };
    env.documentsFolder = state.documentsFolder();
    env.location = [&state] { return state.appRouter().location(); };
    // Copies the callable set above, so the page and its state navigate the same way;
    // options.navigate must be filled before this line.
    env.navigate = options.navigate;
    env.setBuilderEnabled = [&state](bool enabled) { state.builderEnabled().setEnabled(enabled); };
    // The action and its busy flag are held by the state, so these observables outlast the page
    // that uses them.
    options.repairAction = &state.builderRepairReferencesAction();
    options.repairBusy = &state.builderRepairReferencesBusy();
    return options;
}

EntityBrowserHostPage::Options entityBrowserHostOptions(AppState& state) {
    EntityBrowserHostPage::Options options;
    options.sessions = &state.dbSession();
    // The page gets the observable itself, since it publishes its controller there;
    // AppState::leaveBrowserForm() finds the shown browser through it.
    options.controllerProvider = &state.currentEntityBrowserController();
    options.prefs = &state.preferences();
    options.location = [&state] { return state.appRouter().location(); };
    options.navigate = [&state](const QString& location) { state.appRouter().go(location); };
    options.page.gridColors = [&state] {
        const UiThemeColors& colors = currentUiThemeColors(state);
        // Copies the four colours into a value, so the grid keeps no reference to a palette that
        // may be replaced.
        return GridColors{colors.gridHeaderBackground, colors.gridStripe, colors.gridSelected,
                          colors.gridGroupBackground};
    };
    options.page.sidebarActive = [&state] { return currentUiThemeColors(state).sidebarActive; };
    options.page.themeChanges = &state.activeUiColors();
    options.page.calendarPane = EntityCalendarPane::factory(state.preferences());
    options.clock = &state.timerClock();
    return options;
}

TemplateCatalogPage::Options templateCatalogPageOptions(AppState& state) {
    TemplateCatalogPage::Options options;
    TemplateCatalogController::Environment& env = options.environment;
    env.sessions = &state.dbSession();
    env.prefs = &state.preferences();
    env.credentials = &state.credentials();
    env.documentsFolder = state.documentsFolder();
    env.navigate = [&state](const QString& location) { state.appRouter().go(location); };
    env.catalog = state.templateCatalogOptions();
    // The capture makes one update service for these options. Each dialog run takes a share of it,
    // which keeps the service alive even if the page goes first.
    options.updateDialog = [&state, updates = std::make_shared<const TemplateUpdateService>()](
                               QWidget* parent, TemplateUpdateRequest request) {
        return runTemplateUpdateDialog(&state, updates, parent, std::move(request));
    };
    return options;
}

// Only factories are stored; no page is made here. AppState has not yet stored its router while
// this list is built, so a direct call to appRouter() would start another build.
QList<AppRoute> appRoutes(AppState& state) {
    return {
        {QStringLiteral("/db"),
         [&state] {
             auto* page = new DbGatePage(dbGateEnvironment(state));
             // The raw page pointer becomes a QPointer in the coroutine's frame, and the coroutine
             // runs on after this handler returns.
             page->setSettingsOpener([&state, page](QWidget*) { openSettingsFromGatePage(state, page); });
             return page;
         }},
        {QStringLiteral("/entities"),
         [&state] { return framedPage(state, new EntityBrowserHostPage(entityBrowserHostOptions(state))); }},
        {QStringLiteral("/templates"),
         [&state] { return framedPage(state, new TemplateCatalogPage(templateCatalogPageOptions(state))); }},
        {QStringLiteral("/builder"),
         [&state] { return framedPage(state, new BuilderPage(builderPageOptions(state))); }},
        {QStringLiteral("/builder/calendars"),
         [&state] {
             return framedPage(state, new CalendarBuilderPage({&state.dbSession(), [&state](const QString& location) {
                                                                   state.appRouter().go(location);
                                                               }}));
         }},
        {QStringLiteral("/builder/resource-rules"),
         [&state] {
             ResourceRulesPage::Options options;
             options.sessions = &state.dbSession();
             options.navigate = [&state](const QString& location) { state.appRouter().go(location); };
             // Looked up at each call, so a language change after the page was made is seen.
             options.languageCode = [] { return AppLocalizations::current().languageCode(); };
             return framedPage(state, new ResourceRulesPage(std::move(options)));
         }},
    };
}

std::unique_ptr<AppRouter> buildAppRouter(AppState& state) {
    // The AppRouter constructor already calls this, so it must not ask for state.appRouter(),
    // which is still being built. A null session value means that no database is open.
    auto redirect = [&state](const QUrl& location) {
        return appRedirect(location, state.dbSession().value() != nullptr, state.builderEnabled().value());
    };
    auto router = std::make_unique<AppRouter>(appRoutes(state), std::move(redirect));
    auto* notifier = new RouterRefreshNotifier(state.dbSession(), router.get());
    // The first redirect has already run in the constructor; this covers later session changes.
    // With the router as receiver, Qt drops the connection when the router is destroyed.
    QObject::connect(notifier, &RouterRefreshNotifier::notify, router.get(), &AppRouter::refresh);
    return router;
}
