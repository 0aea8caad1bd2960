/*
 * Binds the page frame to the app state. One function fills the frame's options with pointers to
 * live observables and with callbacks that read the state when they are called, so the frame sees
 * current values and not a copy from the time it was built. The other builds the frame from those
 * options and ties its top bar to the router. The state is held by reference throughout, so it
 * must outlive the pages framed here.
 */
#include "app/shell_frame.h"

#include "app/app_localizations.h"
#include "app/app_router.h"
#include "app/app_routes.h"
#include "app/app_state.h"
#include "app/settings/settings_dialog.h"
#include "application/update/app_distribution.h"
#include "presentation/features/data_export/run_data_export.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/utils/qt_file_dialogs.h"

ShellPage::Options shellPageOptions(AppState& state) {
    ShellPage::Options options;
    auto languageCode = [] { return AppLocalizations::current().languageCode(); };

    TopBar::Options& bar = options.bar;
    bar.sessions = &state.dbSession();
    bar.topbarBackground = [&state] { return currentUiThemeColors(state).topbarBackground; };
    bar.themeChanges = &state.activeUiColors();
    bar.repairAction = &state.builderRepairReferencesAction();
    bar.repairBusy = &state.builderRepairReferencesBusy();
    bar.location = [&state] { return state.appRouter().location(); };
    // Leaving the browser for another screen (the database list, the
    // templates) is one of the ways out of its record form.
    bar.navigate = [&state](const QString& location) {
        // A QCoro task starts running at the call, and dropping its handle does not cancel it, so
        // the navigation goes on after this callback returns.
        QCoro::Task<> going = state.leaveBrowserThenGo(location);
        Q_UNUSED(going);
    };
    bar.builderEnabled = [&state] { return state.builderEnabled().value(); };
    bar.setBuilderEnabled = [&state](bool enabled) { state.builderEnabled().setEnabled(enabled); };
    bar.openSettings = [&state](QWidget* parent, bool isDbRoute, QString currentPath) {
        return SettingsDialog::showModal(parent, settingsEnvironment(state), isDbRoute, std::move(currentPath));
    };
    bar.helpUri = [&state](const QString& code) { return configuredAppHelpUri(state.preferences(), code); };
    bar.languageCode = languageCode;
    // Looked up at each call, because the published controller can change while the frame lives.
    bar.browserController = [&state] { return state.currentEntityBrowserController().value().data(); };
    bar.fileDialogs = &QtFileDialogs::app();
    bar.exportData = [](QWidget* context, const DataExportSource& source) {
        runDataExport(context, source, QtFileDialogs::app());
    };

    options.banner.dismiss = [&state] { return state.appUpdate().dismissBanner(); };
    options.banner.languageCode = languageCode;
    options.update = [&state] {
        const AppUpdateState& update = state.appUpdate().value();
        return UpdateBanner::Content{update.snapshot, update.error};
    };
    options.updateChanges = &state.appUpdate();
    options.refreshIfDue = [&state] { return state.appUpdate().refreshIfDue(); };
    options.appBackground = [&state] { return currentUiThemeColors(state).appBackground; };
    return options;
}

ShellPage* framedPage(AppState& state, QWidget* page) {
    auto* frame = new ShellPage(page, shellPageOptions(state));
    // With the top bar as receiver, Qt drops the connection when the bar is destroyed, so a closed
    // page leaves nothing behind on the router.
    QObject::connect(&state.appRouter(), &AppRouter::locationChanged, frame->topBar(), &TopBar::refresh);
    return frame;
}
