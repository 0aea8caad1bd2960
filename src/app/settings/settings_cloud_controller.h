#pragma once

#include "app/settings/settings_cloud_recovery.h"

#include "application/cloud/account_plan_service.h"
#include "app/settings/cloud_connection_prefs.h"
#include "application/update/app_version_info.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QLocale>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class DbSession;
class DbSessionProvider;
class PreferenceStore;

// The state and the operations of the settings dialog's cloud section, one
// per open dialog and free of widgets: the four connection fields, the ping
// and the account check with the device registration, the storage numbers,
// this installation's cloud identity, the unlink of the open database and
// the diagnostics text. Texts are in the current UI language.
//
// "Open" means the dialog is still shown; close() ends it. Operations that
// are still running afterwards go on but change nothing visible, and a
// device id the server gives after the close is not stored.
//
// Every request goes through the shared cloud transport with the account
// limits (10 s to connect, 15 s for each later step), no redirects, TLS
// errors as failures, and credentials only over https (loopback excepted).
class SettingsCloudController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        PreferenceStore* prefs = nullptr;
        // Holds the API key and the password; must outlive the dialog's calls.
        CredentialStore* credentials = nullptr;
        DbSessionProvider* sessions = nullptr;
        // The endpoint of a preset; cloudApiEndpointForPreset when empty.
        CloudConnectionPrefs::EndpointForPreset endpointForPreset;
        // Transport limits of the ping and the registration.
        CloudHttpPolicy http = accountPlanHttpPolicy();
        AccountPlanServiceOptions account;
        // The device's languages, for the default server when the language
        // setting is System.
        std::function<QList<QLocale>()> deviceLocales;
        std::function<AppVersionInfo()> versionInfo;
    };

    // What the section asks of the user and shows.
    struct Prompts {
        // The server change confirmation: true to go on.
        std::function<QCoro::Task<bool>(QString newUrl)> confirmServerChange;
        // The unlink question with the cloud name and the unsent count.
        std::function<QCoro::Task<bool>(QString cloudName, qint64 unsent)> confirmUnlink;
        // A snack bar.
        std::function<void(QString text)> notify;
        // Puts plain text on the clipboard.
        std::function<void(QString text)> copyText;
    };

    SettingsCloudController(Environment environment, Prompts prompts, bool isDbRoute, QObject* parent = nullptr);
    ~SettingsCloudController() override;

    // The dialog has closed: nothing visible changes from now on.
    void close();
    bool isOpen() const { return m_open; }

    // The fields' texts as typed.
    const CloudConnectionInputs& fields() const { return m_fields; }
    // A keystroke in the URL field: marks the preset its text and the key
    // stand for.
    void setUrlText(const QString& text);
    void setApiKeyText(const QString& text);
    void setEmailText(const QString& text);
    void setPassText(const QString& text);

    CloudApiPreset cloudApiPreset() const { return m_preset; }
    const CloudConnectionInputs& lastValues() const { return m_last; }
    bool cloudPingBusy() const { return m_pingBusy; }
    bool cloudPingOk() const { return m_pingOk; }
    // The ping line in the language shown now.
    std::optional<QString> cloudPingStatus() const;
    bool cloudAccountBusy() const { return m_accountBusy; }
    // The account of the connection in the fields is known to be ok: a
    // check of exactly these fields succeeded, now or when last run. Before
    // the stored connection has been read, the last check succeeded.
    bool cloudAccountOk() const;
    // The account line in the language shown now.
    std::optional<QString> cloudAccountStatus() const;
    // Why the credential store cannot keep the connection's secrets (no
    // keyring service, access refused), shown under the fields until a
    // read or a write of them succeeds.
    const std::optional<QString>& credentialStoreProblem() const { return m_credentialProblem; }
    std::optional<qint64> cloudStorageUsed() const { return m_storageUsed; }
    std::optional<qint64> cloudStorageLimit() const { return m_storageLimit; }
    const std::optional<QString>& cloudServerDeviceId() const { return m_serverDeviceId; }
    const std::optional<QString>& cloudInstallId() const { return m_installId; }
    const std::optional<QString>& linkedCloudDbName() const { return m_linkedCloudDbName; }
    const std::optional<QString>& cloudLocalCounter() const { return m_localCounter; }

    // The unlink button is offered: a linked database and not opened over
    // the catalogue.
    bool unlinkVisible() const;
    // "eu", "ru" or "custom": the region of the address in the URL field,
    // else of the marked preset.
    QString helpRegion() const;

    std::optional<double> storageUsageRatio() const;
    bool storageExceeded() const;
    bool storageWarning() const;
    QString formatStorageInfo() const;
    // The warning icon's tooltip when the storage is (almost) full.
    QString storageWarningText() const;
    static QString formatStorageBytes(qint64 bytes);

    // The user's text for a cloud failure at a stage ("ping", "login",
    // "device_register"), with the server's answer when there is one.
    static QString friendlyCloudError(std::exception_ptr error, const QString& stage,
                                      const std::optional<nlohmann::ordered_json>& response = std::nullopt);

    // Loads the stored connection into the fields, then reloads the
    // identity, pings, reloads the storage numbers and checks the account.
    QCoro::Task<> loadCloudPrefs();
    QCoro::Task<> cloudPing();
    QCoro::Task<> cloudCheckAccount();
    QCoro::Task<> loadPlanInfo();
    // Stores the fields when one of them changed (asking first when the
    // server changes), pings and, with `checkAccount`, checks the account.
    QCoro::Task<> commitCloudFieldChanges(bool checkAccount = true);
    QCoro::Task<> selectCloudApiPreset(CloudApiPreset preset);
    QCoro::Task<> refreshAccount();
    // The section was expanded: ping, identity and storage, none awaited.
    void expanded();

    QCoro::Task<> loadCloudLocalIdState();
    QCoro::Task<> unlinkCurrentDbFromCloud();
    QString buildCloudDiagnostics() const;
    void copyCloudDiagnostics();

signals:
    // Any of the state above changed.
    void changed();
    // The controller put new texts into the fields.
    void fieldsReplaced();

private:
    using Json = nlohmann::ordered_json;
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // A status line kept as what it says rather than as text, so that it
    // follows a change of the UI language while the dialog is open.
    using StatusText = std::function<QString()>;

    static QCoro::Task<Json> _postJson(CloudHttpClient http, QUrl url, Headers headers, Json body);
    static QUrl _apiUri(const QString& base, const QString& path);
    static QCoro::Task<> _registerDeviceOnCloud(PreferenceStore& prefs, CloudHttpClient http, QString apiKey,
                                                std::function<bool()> isCurrent, QString token, QString base);
    QCoro::Task<> _saveCloudPrefs(CloudConnectionInputs inputs);
    QCoro::Task<bool> _confirmCloudServerChange(QString newUrl);
    void _resetCloudStateIfIdentityChanged(const CloudConnectionInputs& inputs);
    void _resetCloudAccountScopedState();
    CloudApiPreset _defaultPreset() const;
    std::shared_ptr<const DbSession> _session() const;
    void _notify(const QString& text) const;
    void _replaceFields(const CloudConnectionInputs& fields);

    Environment m_env;
    Prompts m_prompts;
    const bool m_isDbRoute;
    bool m_open = true;
    std::shared_ptr<AccountPlanService> m_account;

    CloudConnectionInputs m_fields;
    CloudConnectionInputs m_last;
    CloudApiPreset m_preset = CloudApiPreset::custom;
    bool m_serverChangeConfirmed = false;
    bool m_pingBusy = false;
    bool m_pingOk = false;
    std::optional<StatusText> m_pingStatus;
    bool m_accountBusy = false;
    // The mark (digest) of the connection whose account is known to be ok;
    // it counts only while the fields still hold that connection.
    std::optional<QString> m_accountOkMark;
    // The stored connection has been read into the fields (or could not be).
    bool m_connectionRead = false;
    std::optional<StatusText> m_accountStatus;
    std::optional<QString> m_credentialProblem;
    bool m_accountRecheck = false;
    std::optional<qint64> m_storageUsed;
    std::optional<qint64> m_storageLimit;
    std::optional<QString> m_serverDeviceId;
    std::optional<QString> m_installId;
    std::optional<QString> m_linkedCloudDbName;
    std::optional<QString> m_localCounter;
    // After a check that could not reach the server: watches for its
    // return, then checks again.
    SettingsCloudRecovery* m_recovery = nullptr;
};
