#pragma once

#include "app/settings/settings_cloud_controller.h"
#include "app/settings/settings_section.h"

#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// The settings dialog's "Cloud" section: the server, API address and key,
// e-mail and password of the cloud account, the ping and account lines,
// "Refresh status", the unlink of the open database, the storage card and
// the "Local device identity" card. Shows a SettingsCloudController and
// asks its questions in dialogs over the window.
//
// Enter in any of the four fields commits them; so does the focus leaving
// the four for another control of this window (moving between two of them
// commits nothing). Expanding the section pings and reloads the identity
// and the storage numbers.
class SettingsCloudSection : public SettingsSection {
    Q_OBJECT
public:
    SettingsCloudSection(SettingsCloudController::Environment environment, bool isDbRoute,
                         std::function<void(const QUrl&)> openLink, QWidget* parent = nullptr);
    ~SettingsCloudSection() override;

    SettingsCloudController* controller() const { return m_controller; }

    SettingsActionRow* guideRow() const { return m_guide; }
    QLineEdit* urlField() const { return m_url; }
    QToolButton* serverMenuButton() const { return m_serverMenu; }
    QLabel* presetLine() const { return m_presetLine; }
    QLineEdit* apiKeyField() const { return m_apiKey; }
    QLabel* pingLine() const { return m_ping; }
    QWidget* pingBusy() const { return m_pingBusy; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passField() const { return m_pass; }
    QLabel* accountLine() const { return m_account; }
    QWidget* accountBusy() const { return m_accountBusy; }
    QLabel* statusIcon() const { return m_statusIcon; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* unlinkButton() const { return m_unlink; }
    QLabel* storageLine() const { return m_storageLine; }
    QLabel* storageWarningIcon() const { return m_storageWarning; }
    QProgressBar* storageBar() const { return m_storageBar; }
    QLabel* identityLine(int index) const { return m_identity[index]; }
    QPushButton* diagnosticsButton() const { return m_diagnostics; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void render();
    void showFields();
    void onFocusChanged(QWidget* old, QWidget* now);
    bool inFieldGroup(const QWidget* widget) const;
    QCoro::Task<bool> askServerChange(QString newUrl);
    QCoro::Task<bool> askUnlink(QString cloudName, qint64 unsent);

    std::function<void(const QUrl&)> m_openLink;
    SettingsCloudController* m_controller = nullptr;
    SettingsActionRow* m_guide = nullptr;
    QLabel* m_urlLabel = nullptr;
    QLineEdit* m_url = nullptr;
    QToolButton* m_serverMenu = nullptr;
    QLabel* m_presetLine = nullptr;
    QLabel* m_storedOn = nullptr;
    QLabel* m_apiKeyLabel = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QWidget* m_pingBusy = nullptr;
    QLabel* m_ping = nullptr;
    QLabel* m_emailLabel = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_passLabel = nullptr;
    QLineEdit* m_pass = nullptr;
    QWidget* m_accountBusy = nullptr;
    QLabel* m_account = nullptr;
    QLabel* m_credentials = nullptr;
    QLabel* m_statusIcon = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_unlink = nullptr;
    QLabel* m_storageLine = nullptr;
    QLabel* m_storageWarning = nullptr;
    QProgressBar* m_storageBar = nullptr;
    QLabel* m_identityTitle = nullptr;
    QLabel* m_identity[4] = {};
    QPushButton* m_diagnostics = nullptr;
};
