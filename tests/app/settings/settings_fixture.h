/*
 * Builds the surroundings that the settings tests share: an app state over in-memory stores, a
 * shown window of 800 by 700 and a database that becomes the session once openDb() is called.
 * openDialog() ties a dialog to these members through environment(), and tests then read
 * m_navigations and snacks() to see what it did. TearDown goes in the order of use: dialogs first,
 * then the session, then the state they relied on.
 */
#pragma once

#include "app/app_state.h"
#include "app/settings/settings_body.h"
#include "app/settings/settings_cloud_options.h"
#include "app/settings/settings_dialog.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/meta_repo.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <QDialog>
#include <QTest>

#include <memory>

// The settings dialog over a real window with a snack bar messenger, the
// app-wide state over in-memory preferences and, when opened, an encrypted
// database published as the session.
class SettingsDialogTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        options.cloud = localSettingsCloudOptions(m_credentials);
        m_state = std::make_unique<AppState>(m_prefs, options);
        m_window.resize(800, 700);
        m_window.show();
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
    }
    void TearDown() override {
        // Dialogs hold a raw pointer to the state, so they go before it is reset. The search is
        // limited to direct children because nested dialogs are deleted with their parents and
        // would otherwise be deleted twice.
        qDeleteAll(m_window.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly));
        if (m_session) {
            // Withdrawn from the state before it is closed, so the state no longer offers a
            // session that is shutting down.
            m_state->dbSession().set(nullptr);
            waitForTask(m_session->close());
        }
        m_state.reset();
        EncryptedDbTest::TearDown();
    }

    void openDb() {
        m_session = std::make_shared<DbSession>(dbPath(), 1, dbHandle());
        m_state->dbSession().set(m_session);
    }

    SettingsEnvironment environment() {
        SettingsEnvironment env;
        env.state = m_state.get();
        env.navigate = [this](const QString& location) { m_navigations << location; };
        env.appThemeIsDark = [this] { return m_systemDark; };
        env.versionInfo = [] { return AppVersionInfo{QStringLiteral("2.4.1"), QStringLiteral("1112")}; };
        return env;
    }

    // The caller may delete the dialog early, otherwise TearDown does. A second call adds another
    // dialog and leaves the first in place.
    SettingsDialog* openDialog(bool isDbRoute = false, const QString& currentPath = QStringLiteral("/entities")) {
        auto* dialog = new SettingsDialog(environment(), isDbRoute, currentPath, &m_window);
        dialog->open();
        return dialog;
    }

    // The texts of the snack bars shown or queued, oldest first.
    QStringList snacks() const {
        QStringList texts;
        for (const SnackBarView* view : m_window.findChildren<SnackBarView*>()) texts << snackBarText(view->bar());
        return texts;
    }
    void clearSnacks() {
        // findChildren() returns a separate list, so deleting views does not disturb the loop.
        for (SnackBarView* view : m_window.findChildren<SnackBarView*>()) delete view;
    }

    MemoryPreferenceStore m_prefs;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<AppState> m_state;
    std::shared_ptr<DbSession> m_session;
    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
    QStringList m_navigations;
    bool m_systemDark = false;
};
