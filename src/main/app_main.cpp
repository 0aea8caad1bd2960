#include "main/app_main.h"

#include "app/app_state.h"
#include "app/brelloquin_app.h"
#include "app/window_state_service.h"
#include "core/prefs/preference_store.h"
#include "presentation/utils/snack_bar_messenger.h"

#include <QLayout>
#include <QWidget>

AppMain::AppMain(QWidget& view, std::unique_ptr<PreferenceStore> prefs)
    : m_prefs(std::move(prefs)), m_state(std::make_unique<AppState>(*m_prefs)) {
    m_windowState = std::make_unique<WindowStateService>(*view.window(), *m_prefs);
    m_windowState->init();
    m_messenger = new SnackBarMessenger(view.window(), &m_state->snackBarLog());
    m_root = new BrelloquinApp(*m_state);
    view.layout()->addWidget(m_root);
}

SnackBarMessenger* AppMain::messenger() const { return m_messenger.data(); }

AppMain::~AppMain() {
    // The root view and the messenger read the state: they go first.
    delete m_root;
    delete m_messenger;
}
