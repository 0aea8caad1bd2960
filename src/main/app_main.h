#pragma once

#include "app/brelloquin_app.h"
#include "application/cloud/credential_store.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class PreferenceStore;
class SnackBarMessenger;
class WindowStateService;

// The app's entry point and what it keeps alive: the preference store, the
// credential store, the app-wide state, the window state service, the snack
// bar messenger of the window and the root view. Nothing else is loaded at
// start; the app-wide controllers load their stored values on first read.
// While it lives, the cloud sync of every database opened reads its settings
// from these two stores.
class AppMain {
public:
    // Restores and shows the window that holds `view` (its top-level window),
    // then builds the root view into `view`. The view must outlive the app.
    // The operating system's credential store unless one is given.
    AppMain(QWidget& view, std::unique_ptr<PreferenceStore> prefs,
            std::unique_ptr<CredentialStore> credentials = nullptr);
    ~AppMain();

    AppState& state() const { return *m_state; }
    CredentialStore& credentials() const;
    BrelloquinApp* root() const { return m_root; }
    // The one messenger of the app: on the window that holds the view, so
    // that every page and every dialog owned by the window finds it.
    SnackBarMessenger* messenger() const;

private:
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<WindowStateService> m_windowState;
    QPointer<SnackBarMessenger> m_messenger;
    QPointer<BrelloquinApp> m_root;
};
