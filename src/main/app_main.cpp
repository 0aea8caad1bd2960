#include "main/app_main.h"

#include "app/app_state.h"
#include "app/brelloquin_app.h"
#include "app/window_state_service.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_session.h"
#include "core/prefs/preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "main/quit_guard.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/utils/snack_bar_messenger.h"

#include <QLayout>
#include <QWidget>

AppMain::AppMain(QWidget& view, std::unique_ptr<PreferenceStore> prefs, std::unique_ptr<CredentialStore> credentials)
    : m_prefs(std::move(prefs)),
      m_state(std::make_unique<AppState>(*m_prefs)) {
    // One store of cloud secrets serves the whole app: sync, settings,
    // the template catalog and the builder.
    if (credentials) m_state->setCredentials(std::shared_ptr<CredentialStore>(std::move(credentials)));
    // The sync of each database opened reads the cloud settings and writes
    // its log where the app keeps its documents.
    DbSession::setCloudSyncSessionFactory([prefs = m_prefs.get(), credentials = &m_state->credentials(),
                                           folder = m_state->documentsFolder()](const SqliteDb& db, const QString& path) {
        CloudSyncService::Options options;
        options.prefs = prefs;
        options.credentials = credentials;
        options.logFolder = folder ? folder() : QString();
        return std::make_shared<CloudSyncSession>(
            std::make_unique<CloudSyncService>(Sqlite3Executor(db), path, std::move(options)));
    });
    m_windowState = std::make_unique<WindowStateService>(*view.window(), *m_prefs);
    m_windowState->init();
    m_messenger = new SnackBarMessenger(view.window(), &m_state->snackBarLog());
    m_root = new BrelloquinApp(*m_state);
    view.layout()->addWidget(m_root);
    // The window closes once the record shown has its edits saved and its
    // lease given back, and a new record typed into is stored or given up.
    new QuitGuard(
        *view.window(),
        [state = m_state.get()]() -> QCoro::Task<bool> {
            const QPointer<EntityBrowserController> browser = state->currentEntityBrowserController().value();
            if (!browser) co_return true;
            co_return co_await browser->finishBeforeQuit();
        },
        m_root);
}

CredentialStore& AppMain::credentials() const { return m_state->credentials(); }

SnackBarMessenger* AppMain::messenger() const { return m_messenger.data(); }

AppMain::~AppMain() {
    // The root view and the messenger read the state: they go first.
    delete m_root;
    delete m_messenger;
    DbSession::setCloudSyncSessionFactory({});
}
