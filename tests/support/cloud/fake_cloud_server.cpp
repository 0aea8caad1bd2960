/*
 * Serves HTTP on a loopback port from an in-memory model, with switchable faults between the
 * client and the rules. Each request goes through receive, which logs it, tells the observer and
 * looks up a fault for its path; without one, answer picks the reply and send writes it. The
 * faults differ mainly in whether and when answer runs, since that is the step that can change the
 * model. Requests kept back by a hold wait in a list until releaseHeld, so a test can change the
 * model in between.
 */
#include "support/cloud/fake_cloud_server.h"

#include "support/cloud/fake_cloud_http_engine.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString kFakeCloudApiPrefix = QStringLiteral("/brelloquin/api/");

// Methods without a case here, such as PATCH, are logged as OTHER.
QByteArray fakeCloudMethodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    default: break;
    }
    return "OTHER";
}

}  // namespace

FakeCloudServer::FakeCloudServer(QObject* parent) : QObject(parent) {
    m_model.apiKeys.insert(QLatin1String(kApiKey));
    m_engine = std::make_unique<FakeCloudHttpEngine>(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder, QTcpSocket* socket) {
            receive(request, std::move(responder), socket);
        });
    // Port 0 asks the system for a free port; apiBase and url build on the number returned.
    m_port = m_engine->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

FakeCloudServer::~FakeCloudServer() {
    // The kept responders go before the engine that handed them out, and the engine goes while the
    // model and routes its callback uses still exist.
    m_held.clear();
    m_heldForRelease.clear();
    m_engine.reset();
}

QString FakeCloudServer::apiBase() const { return QStringLiteral("http://127.0.0.1:%1/brelloquin/api").arg(m_port); }

QUrl FakeCloudServer::url(const QString& path) const {
    // The port is filled in first, so percent escapes in path are not taken for placeholders.
    if (path.startsWith(QLatin1Char('/'))) return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    return QUrl(apiBase() + QLatin1Char('/') + path);
}

qint64 FakeCloudServer::addAccount(const QString& email, const QString& password) {
    return m_model.addAccount(email, password).userId;
}

void FakeCloudServer::setStorageLimit(const QString& email, qint64 bytes) {
    if (FakeCloudModel::Account* account = m_model.account(email)) account->storageLimitBytes = bytes;
}

void FakeCloudServer::createDatabase(const QString& email, const QString& name, const QString& displayName) {
    if (FakeCloudModel::Account* account = m_model.account(email))
        m_model.createDatabase(account->userId, name, displayName);
}

qint64 FakeCloudServer::injectChange(const QString& dbName, qint64 deviceId, const QString& table, const QString& id,
                                     const QString& op, const FakeCloudJson& data) {
    FakeCloudModel::Database* db = m_model.database(dbName);
    // An unknown database gives 0. The change goes straight to the model, past the checks
    // cloud/sync makes for leases, conflicts, maintenance and storage.
    if (!db) return 0;
    return m_model.applyChange(*db, deviceId, table, id, op, data).seq;
}

void FakeCloudServer::setRegionsDocument(QByteArray body, int status) {
    m_regionsDocument = FakeCloudReply{status, std::move(body), "application/json"};
}

QList<FakeCloudRequest> FakeCloudServer::requestsTo(const QString& path) const {
    QList<FakeCloudRequest> out;
    for (const FakeCloudRequest& r : m_requests)
        if (r.path == path) out.append(r);
    return out;
}

void FakeCloudServer::receive(const QHttpServerRequest& request, QHttpServerResponder&& responder, QTcpSocket* socket) {
    FakeCloudRequest r;
    r.method = fakeCloudMethodName(request.method());
    const QString fullPath = request.url().path();
    // Operation paths lose the prefix, /brelloquin/api/cloud/sync becoming cloud/sync, while other
    // paths keep their leading slash; answer tells the two apart by it.
    r.path = fullPath.startsWith(kFakeCloudApiPrefix) ? fullPath.mid(kFakeCloudApiPrefix.size()) : fullPath;
    // path() decodes percent escapes, so an escaped slash inside a name looks like a separator
    // there; the encoded form keeps the difference.
    const QString encodedPath = request.url().path(QUrl::FullyEncoded);
    r.encodedPath = encodedPath.startsWith(kFakeCloudApiPrefix) ? encodedPath.mid(kFakeCloudApiPrefix.size())
                                                                : encodedPath;
    r.query = request.query();
    // HTTP header names are case-insensitive, so they are stored in lower case for lookups such as
    // x-api-key.
    for (const auto& [name, value] : request.headers()) r.headers.insert(name.toLower(), value);
    r.body = request.body();
    // Logged before any fault, so requests that are dropped or never answered still show up in
    // requests().
    m_requests.append(r);
    if (m_observer) m_observer(r);

    const std::optional<FakeCloudFault> fault = m_faults.take(r.path);
    using Kind = FakeCloudFault::Kind;
    if (!fault) {
        send(responder, answer(r));
        return;
    }
    switch (fault->kind) {
    // The answer is worked out when the timer fires, from the model as it is then. If the client
    // has hung up by that time, answer does not run and the request changes nothing.
    case Kind::delay: {
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QPointer<QTcpSocket> alive(socket);
        QTimer::singleShot(fault->delayMs, this, [this, held, alive, r] {
            if (alive && alive->state() == QAbstractSocket::ConnectedState) send(*held, answer(r));
        });
        return;
    }
    // The work is done now and only the reply waits, so the model keeps the result even if the
    // client hangs up before delayMs is over.
    case Kind::lateAnswer: {
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QPointer<QTcpSocket> alive(socket);
        const FakeCloudReply done = answer(r);
        QTimer::singleShot(fault->delayMs, this, [held, alive, done] {
            if (alive && alive->state() == QAbstractSocket::ConnectedState) send(*held, done);
        });
        return;
    }
    case Kind::noAnswer: m_held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder))); return;
    case Kind::hold:
        m_heldForRelease.push_back({r, *fault, std::make_shared<QHttpServerResponder>(std::move(responder)), socket});
        return;
    // This and the next three kinds send a canned reply without running answer, so the routes
    // never see the request.
    case Kind::reply: send(responder, {fault->status, fault->body, fault->contentType}); return;
    case Kind::malformedJson: send(responder, {200, "{\"ok\": true, \"broken\": ", "application/json"}); return;
    case Kind::invalidUtf8:
        // 0xC3 must be followed by a continuation byte and 0x28 is not one, and 0xFF never occurs
        // in UTF-8.
        send(responder, {200, "{\"ok\": true, \"text\": \"\xC3\x28\xFF\"}", "application/json"});
        return;
    case Kind::emptyBody: send(responder, {200, QByteArray(), "application/json"}); return;
    // answer runs in full first, so the client loses the reply to work that was done.
    case Kind::dropConnection: sendHalfAndClose(socket, answer(r)); return;
    case Kind::concurrentEdit:
        // The edit must land before the answer, so that cloud/sync can find a row newer than the
        // client's last_seq and report a conflict.
        applyConcurrentEdit(r, *fault);
        send(responder, answer(r));
        return;
    }
}

int FakeCloudServer::releaseHeld(const QString& path) {
    return releaseHeldWhere([&path](const FakeCloudRequest& request) { return request.path == path; });
}

int FakeCloudServer::releaseHeld() {
    return releaseHeldWhere([](const FakeCloudRequest&) { return true; });
}

// Splits the list before answering, keeping arrival order in both parts. The count includes
// clients that have hung up: with three held, two of them due and one of those disconnected, it
// returns 2, writes one reply and leaves one held.
int FakeCloudServer::releaseHeldWhere(const std::function<bool(const FakeCloudRequest&)>& due) {
    int released = 0;
    std::vector<Held> kept;
    std::vector<Held> answered;
    for (Held& held : m_heldForRelease) (due(held.request) ? answered : kept).push_back(std::move(held));
    m_heldForRelease = std::move(kept);
    for (Held& held : answered) {
        ++released;
        // answer is skipped too, so a request whose client has gone does not touch the model.
        if (!held.socket || held.socket->state() != QAbstractSocket::ConnectedState) continue;
        if (held.fault.body.isEmpty())
            send(*held.responder, answer(held.request));
        else
            send(*held.responder, {held.fault.status, held.fault.body, held.fault.contentType});
    }
    return released;
}

int FakeCloudServer::heldCount(const QString& path) const {
    int count = 0;
    for (const Held& held : m_heldForRelease)
        if (held.request.path == path) ++count;
    return count;
}

void FakeCloudServer::applyConcurrentEdit(const FakeCloudRequest& request, const FakeCloudFault& fault) {
    // The database comes from the request's own db_name; if that names none, no edit is made and
    // the request is answered as usual.
    FakeCloudModel::Database* db = m_model.database(fakeCloudText(request.json(), "db_name").trimmed());
    if (!db) return;
    const FakeCloudJson changes = fault.change.is_array() ? fault.change : FakeCloudJson::array({fault.change});
    for (const auto& c : changes)
        m_model.applyChange(*db, fault.deviceId, fakeCloudText(c, "table"), fakeCloudText(c, "id"),
                            fakeCloudText(c, "op"), c.value("data", FakeCloudJson::object()));
}

FakeCloudReply FakeCloudServer::answer(const FakeCloudRequest& request) {
    if (!request.path.startsWith(QLatin1Char('/'))) {
        // The key is checked before the routes, so an unknown operation without a key gives 401,
        // not 404.
        if (!m_model.apiKeys.contains(QString::fromUtf8(request.header("x-api-key"))))
            return FakeCloudReply::error(401, "unauthorized");
        if (auto reply = m_accountRoutes.handle(request)) return *reply;
        if (auto reply = m_databaseRoutes.handle(request)) return *reply;
        if (auto reply = m_syncRoutes.handle(request)) return *reply;
        if (auto reply = m_templateRoutes.handle(request)) return *reply;
    } else if (request.path == QLatin1String("/brelloquin/cloud-regions.json") && m_regionsDocument) {
        return *m_regionsDocument;
    }
    return FakeCloudReply::error(404, "not found");
}

void FakeCloudServer::send(QHttpServerResponder& responder, const FakeCloudReply& reply) {
    responder.write(reply.body, reply.contentType, static_cast<QHttpServerResponder::StatusCode>(reply.status));
}

void FakeCloudServer::sendHalfAndClose(QTcpSocket* socket, const FakeCloudReply& reply) {
    // The header announces the full length but only half the body follows: a 100-byte reply stops
    // after 50. The status line says 200 whatever reply.status is.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head + reply.body.left(reply.body.size() / 2));
    socket->flush();
    socket->disconnectFromHost();
}
