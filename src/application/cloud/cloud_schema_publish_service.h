#pragma once

#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/cloud/cloud_schema_publish_result.h"
#include "application/cloud/cloud_transfer_watch.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>

class CredentialStore;
class PreferenceStore;

// Sends a local database file to the cloud service in one cloud/bootstrap
// request: the whole database (a full upload, to a new or an existing cloud
// database) or its structure, metadata and seed rows only (to the cloud
// database it is linked to).
//
// Every publish signs in anew (ping, then auth/login) with the configured
// connection, takes a snapshot of the file (CloudDbSnapshot, one read
// transaction), makes sure of the server device id and, for an existing
// cloud database, holds its maintenance mode around the bootstrap: switched
// on before, off again after a success and after a failed bootstrap
// (failures of switching off are ignored). The request body is written from
// the snapshot while it is sent, never held whole.
//
// Failures are AppExceptions whose message is one of the messages' texts, a
// server text, or the transport's own failure (connection failures pass on
// unchanged; a step that ran over its limit reads messages.serverTimeout()).
// No guard against two publishes at once; the service keeps nothing between
// calls.
class CloudSchemaPublishService {
public:
    using Messages = std::shared_ptr<const CloudSchemaPublishMessages>;

    // 10 s to connect, 20 s for each later step; the wait for the answer to
    // the bootstrap grows by 2 s for every MiB sent, as the server's work
    // does. The upload and the reply count silence, not the whole transfer.
    static CloudHttpLimits defaultLimits();
    // The limits of a structure publish from the builder's cloud edit mode:
    // the answer is waited for as long as the server works on it (bounded
    // only against a connection that never ends), so that the mode ends
    // with the publish's own outcome.
    static CloudHttpLimits structureLimits();

    // The limits run on `clock`; the process clock when null.
    CloudSchemaPublishService(PreferenceStore& prefs, CredentialStore& credentials,
                              CloudHttpLimits limits = defaultLimits(), TimerClock* clock = nullptr);

    // Publishes the file at dbPath to the cloud database dbName (trimmed;
    // blank counts as none). Without a name, createNew lets the server make a
    // new cloud database; otherwise the publish fails with
    // targetCloudDbMissing. A blank display name is not sent. `watch` sees
    // the bootstrap go out and may cancel it.
    QCoro::Task<CloudSchemaPublishResult> publishDbStructure(std::optional<QString> dbName, bool createNew,
                                                             QString dbPath, std::optional<QString> displayName,
                                                             Messages messages, bool structureOnly = false,
                                                             CloudTransferWatch watch = {});
    // Structure-only publish of a linked file to the cloud database named by
    // its app_meta cloud_db_name; fails with currentDbNotLinked without one.
    QCoro::Task<CloudSchemaPublishResult> publishLinkedDbStructure(QString dbPath, std::optional<QString> displayName,
                                                                   Messages messages);

    // The user's text for a refusal of the server at a stage ("ping",
    // "login", "maintenance" or "bootstrap").
    static QString friendlyCloudError(const CloudSchemaPublishMessages& messages,
                                      const std::optional<nlohmann::ordered_json>& reply, const QString& stage);

private:
    struct SignIn {
        QString base;
        QString apiKey;
        QString token;
    };

    QCoro::Task<std::optional<SignIn>> _cloudAuth(Messages messages);
    QCoro::Task<std::optional<qint64>> _ensureServerDeviceId(SignIn auth, Messages messages);
    QCoro::Task<> _touchServerDevice(SignIn auth, Messages messages, qint64 deviceId);
    QCoro::Task<> _setMaintenance(SignIn auth, QString dbName, qint64 deviceId, bool enabled, Messages messages,
                                  QString note);
    QCoro::Task<nlohmann::ordered_json> _postJson(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                  nlohmann::ordered_json body, Messages messages);
    QCoro::Task<nlohmann::ordered_json> _send(CloudHttpRequest request, Messages messages);
    static QList<QPair<QByteArray, QByteArray>> _headers(const SignIn& auth);

    PreferenceStore& m_prefs;
    CredentialStore& m_credentials;
    CloudHttpClient m_client;
};
