#pragma once

#include "support/cloud/fake_cloud_account_routes.h"
#include "support/cloud/fake_cloud_database_routes.h"
#include "support/cloud/fake_cloud_faults.h"
#include "support/cloud/fake_cloud_model.h"
#include "support/cloud/fake_cloud_sync_routes.h"
#include "support/cloud/fake_cloud_template_routes.h"

#include <QHttpServerResponder>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class FakeCloudHttpEngine;
class QHttpServerRequest;
class QTcpSocket;

// A cloud service for tests and benchmarks, on 127.0.0.1 only, at a free
// port, with its whole state in memory.
//
// Addresses: the API lives under apiBase() ("http://127.0.0.1:<port>/
// brelloquin/api"): a client builds apiBase() + "/" + an operation path. The
// region document is served at regionsDocumentUrl() once one is set.
//
// Every API request needs a known X-API-KEY (kApiKey is known from the
// start; 401 {"error": "unauthorized"} otherwise); the cloud and account
// operations need the Bearer token of auth/login (401 {"error": "invalid
// token"}). The operations, their replies and error forms and the rules of
// cloud/sync are those of the route classes (fake_cloud_*_routes.h).
//
// Test hooks work on the model directly: accounts, keys and storage limits,
// changes as another device, recreating a database, dropping all tokens,
// the expiry clock and page size (model()). requests() is the log of every
// request received. Faults (FakeCloudFault) are switched per path.
class FakeCloudServer : public QObject {
public:
    static constexpr char kApiKey[] = "fake-cloud-key";

    explicit FakeCloudServer(QObject* parent = nullptr);
    ~FakeCloudServer() override;

    quint16 port() const { return m_port; }
    QString apiBase() const;
    // apiBase() + "/" + path for an operation path; the whole path on the
    // server for a path that starts with "/".
    QUrl url(const QString& path) const;
    QUrl regionsDocumentUrl() const { return url(QStringLiteral("/brelloquin/cloud-regions.json")); }

    FakeCloudModel& model() { return m_model; }

    // Hooks.
    qint64 addAccount(const QString& email, const QString& password);
    void addApiKey(const QString& key) { m_model.apiKeys.insert(key); }
    void setStorageLimit(const QString& email, qint64 bytes);
    // A cloud database of the account, as if it had been uploaded empty.
    void createDatabase(const QString& email, const QString& name, const QString& displayName = {});
    // One change made by another device; returns its server_seq.
    qint64 injectChange(const QString& dbName, qint64 deviceId, const QString& table, const QString& id,
                        const QString& op, const FakeCloudJson& data = FakeCloudJson::object());
    void recreateDatabase(const QString& dbName) { m_model.recreateDatabase(dbName); }
    void invalidateTokens() { m_model.invalidateTokens(); }
    // The region document: this body with this status; none gives 404.
    void setRegionsDocument(QByteArray body, int status = 200);

    void setFault(const QString& path, FakeCloudFault fault) { m_faults.set(path, std::move(fault)); }
    void clearFault(const QString& path) { m_faults.clear(path); }
    // Answers the requests of `path` held by a hold fault, oldest first, as
    // the model stands now (or with the fault's body when it has one);
    // returns how many there were.
    int releaseHeld(const QString& path);
    int heldCount(const QString& path) const;

    // Called with each request as it arrives, before its fault switch is
    // taken and before it is answered.
    void setRequestObserver(std::function<void(const FakeCloudRequest&)> observer) {
        m_observer = std::move(observer);
    }

    // The same for the held requests of every path, in arrival order.
    int releaseHeld();
    int heldCount() const { return int(m_heldForRelease.size()); }

    const QList<FakeCloudRequest>& requests() const { return m_requests; }
    QList<FakeCloudRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

private:
    void receive(const QHttpServerRequest& request, QHttpServerResponder&& responder, QTcpSocket* socket);
    FakeCloudReply answer(const FakeCloudRequest& request);
    // Answers the held requests `due` picks, oldest first; returns how many.
    int releaseHeldWhere(const std::function<bool(const FakeCloudRequest&)>& due);
    void applyConcurrentEdit(const FakeCloudRequest& request, const FakeCloudFault& fault);
    static void send(QHttpServerResponder& responder, const FakeCloudReply& reply);
    static void sendHalfAndClose(QTcpSocket* socket, const FakeCloudReply& reply);

    FakeCloudModel m_model;
    FakeCloudFaults m_faults;
    FakeCloudAccountRoutes m_accountRoutes{m_model};
    FakeCloudDatabaseRoutes m_databaseRoutes{m_model};
    FakeCloudSyncRoutes m_syncRoutes{m_model};
    FakeCloudTemplateRoutes m_templateRoutes{m_model};
    QList<FakeCloudRequest> m_requests;
    std::function<void(const FakeCloudRequest&)> m_observer;
    std::optional<FakeCloudReply> m_regionsDocument;
    std::unique_ptr<FakeCloudHttpEngine> m_engine;
    quint16 m_port = 0;
    // Requests held open by a fault; released before the engine.
    std::vector<std::unique_ptr<QHttpServerResponder>> m_held;
    struct Held {
        FakeCloudRequest request;
        FakeCloudFault fault;
        std::shared_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
    };
    std::vector<Held> m_heldForRelease;
};
