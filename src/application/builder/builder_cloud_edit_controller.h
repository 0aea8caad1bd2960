#pragma once

#include "application/builder/builder_cloud_json.h"
#include "application/cloud/cloud_schema_publish_service.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class CredentialStore;
class DbSessionProvider;
class PreferenceStore;
class QTimer;

namespace builder {

// The builder's cloud edit mode for a database linked to a cloud database:
// switching it on takes the cloud database's maintenance mode for this
// device (the other devices stop writing); switching it off uploads the new
// structure and releases the maintenance (the other devices rebuild from a
// cloud dump). While this device holds the maintenance a ping holds the
// lease every 10 s.
//
// The state is read from the server by refreshCloudMaintenanceState, which
// the builder runs after every load of its metadata, after every switch
// change and when a ping finds the maintenance lost. Every request signs in
// anew with the configured connection; nothing is cached.
//
// Lifetime: every flow checks after each wait that the controller still
// exists and ends silently otherwise; the ping timer dies with it (a
// maintenance held here stays on at the server). Everything runs on the UI
// thread. Requests have the limits of BuilderCloudJson, so a hanging server
// ends a change with its failure message and the switch comes back.
class BuilderCloudEditController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        DbSessionProvider* sessions = nullptr;
        PreferenceStore* prefs = nullptr;
        // Without a store nothing counts as configured.
        CredentialStore* credentials = nullptr;
        CloudHttpLimits limits = BuilderCloudJson::defaultLimits();
        CloudHttpLimits publishLimits = CloudSchemaPublishService::structureLimits();
        // The clock the publish's limits run on; the process clock when null.
        TimerClock* publishClock = nullptr;
        std::chrono::milliseconds pingInterval{10000};
    };
    struct SignIn {
        QString base;
        QString apiKey;
        QString token;
    };

    explicit BuilderCloudEditController(Environment environment, QObject* parent = nullptr);
    ~BuilderCloudEditController() override;

    // The open database's cloud name; none when it is not linked.
    const std::optional<QString>& cloudDbName() const { return _cloudDbName; }
    const std::optional<qint64>& cloudDeviceId() const { return _cloudDeviceId; }
    // The cloud maintenance flag of the last refresh; none when not
    // determined.
    const std::optional<bool>& maintenanceEnabled() const { return _maintenanceEnabled; }
    const std::optional<qint64>& maintenanceOwnerDeviceId() const { return _maintenanceOwnerDeviceId; }
    // The status line; none when not linked.
    const std::optional<QString>& maintenanceStatus() const { return _maintenanceStatus; }
    bool maintenanceToggling() const { return _maintenanceToggling; }
    bool pingTimerActive() const;

    // Reads the link and the cloud's maintenance state into the fields,
    // sets the status line and starts or stops the ping. Never fails: a
    // failure shows as "Cloud error: " and the failure in the status line.
    QCoro::Task<> refreshCloudMaintenanceState();
    // The switch: takes the maintenance (on) or uploads the structure and
    // releases it (off). One change at a time; the outcome is told through
    // message().
    QCoro::Task<> setMaintenanceMode(bool enabled);
    void updateMaintenancePingTimer();
    // Why a change of the open database's structure cannot be made now:
    // the database is linked to a cloud database and this device does not
    // hold its maintenance, so the change could never reach the other
    // devices (the next cloud dump would even take it back). None when the
    // database is not linked or the maintenance is held here.
    std::optional<QString> structureChangeRefusal() const;
    // One lease ping; never fails.
    QCoro::Task<> pingMaintenanceLease();
    // A tick of the ping timer: a ping, unless the previous one still runs.
    void pingTick();
    // Structure-only upload of the open database to its cloud database.
    QCoro::Task<> publishCurrentDbToCloud();

    static bool isBootstrapMaintenanceError(const QString& failureText);
    static std::optional<QString> normalizeMaintenanceReason(const std::optional<QString>& reason);
    // The status line for a refresh's findings.
    static QString statusLine(const std::optional<bool>& maintenance, const std::optional<qint64>& owner,
                              const std::optional<QString>& reason, const std::optional<qint64>& deviceId);

    // Signs in with the configured connection; none when any setting is
    // empty. Fails with the server's error, else "Login failed".
    QCoro::Task<std::optional<SignIn>> cloudAuthToken();
    // This device's server id: the stored one (after a touch whose outcome
    // is ignored), else one registered now; none when the server gives none.
    QCoro::Task<std::optional<qint64>> ensureServerDeviceId(SignIn auth);

signals:
    void changed();
    // A message for the user (the page shows it in a snack bar).
    void message(const QString& text);

private:
    QCoro::Task<nlohmann::ordered_json> _toggle(SignIn auth, QString dbName, qint64 deviceId, bool enabled);
    QCoro::Task<> _pingOnce();
    // The stored server device id read as a number, "0" included.
    std::optional<qint64> _storedDeviceIdNumber() const;
    std::optional<QString> _readLinkName() const;

    Environment m_env;
    BuilderCloudJson m_json;
    // Shared with the publish that runs: its waits outlive this controller
    // when the builder goes meanwhile.
    std::shared_ptr<CloudSchemaPublishService> m_publisher;
    std::optional<QString> _cloudDbName;
    std::optional<qint64> _cloudDeviceId;
    std::optional<bool> _maintenanceEnabled;
    std::optional<qint64> _maintenanceOwnerDeviceId;
    std::optional<QString> _maintenanceStatus;
    bool _maintenanceToggling = false;
    QTimer* _maintenancePingTimer = nullptr;
    bool m_pingRunning = false;
};

}  // namespace builder
