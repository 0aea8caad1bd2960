#pragma once

#include "app/brelloquin_app.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class PreferenceStore;
class WindowStateService;

// The app's entry point and what it keeps alive: the preference store, the
// app-wide state, the window state service and the root view. Nothing else
// is loaded at start; the app-wide controllers load their stored values on
// first read.
class AppMain {
public:
    // Restores and shows the window that holds `view` (its top-level window),
    // then builds the root view into `view`. The view must outlive the app.
    AppMain(QWidget& view, std::unique_ptr<PreferenceStore> prefs);
    ~AppMain();

    AppState& state() const { return *m_state; }
    BrelloquinApp* root() const { return m_root; }

private:
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<WindowStateService> m_windowState;
    QPointer<BrelloquinApp> m_root;
};
