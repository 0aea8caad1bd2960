// The gate's cloud list: the refresh tick with its back-off, the sign-in
// cache and the device touch.

#include "application/db/db_gate_cloud.h"

#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/credential_store.h"
#include "application/cloud/gate_cloud_requests.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

using namespace std::chrono_literals;

// The host's callbacks may be empty, so the code that uses them tests them first; the clock alone
// gets a default here. The transfer jobs are a child object and go with this one.
DbGateCloud::DbGateCloud(Host host, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_transfers(new DbGateJobs(this)) {
    // _now() calls the clock without a test, so it must be set before anything asks for the time.
    if (!m_host.clock) m_host.clock = &QDateTime::currentDateTime;
    connect(m_transfers, &DbGateJobs::changed, this, &DbGateCloud::transfersChanged);
}

DbGateCloud::~DbGateCloud() = default;

QDateTime DbGateCloud::_now() const { return m_host.clock(); }

// Pieces of cloud work may overlap, so they are counted: cloudBusy() stays true until the last has
// ended, and refreshTick() starts nothing meanwhile. Each call needs its _endBusy().
void DbGateCloud::_beginBusy() {
    ++m_busyCount;
    emit changed();
}

void DbGateCloud::_endBusy() {
    // A surplus call leaves the count at zero; a negative count would hide the next piece of work
    // from cloudBusy().
    if (m_busyCount > 0) --m_busyCount;
    emit changed();
}

// The row's stop handler and the returned run share one cancel group: requests that join it
// through the run are the ones the row's Cancel stops.
DbGateCloud::TransferRun DbGateCloud::_beginTransfer(bool upload, const QString& title) {
    Transfer row;
    row.upload = upload;
    row.title = title;
    auto cancel = std::make_shared<CloudHttpCancelGroup>();
    // Aborting resumes the transfer's coroutine at once: not inside the
    // handler of the Cancel.
    const auto stop = [transfers = QPointer<DbGateJobs>(m_transfers), cancel] {
        QMetaObject::invokeMethod(transfers, [cancel] { cancel->stop(); }, Qt::QueuedConnection);
    };
    return {m_transfers->begin(row, stop), cancel};
}

void DbGateCloud::cancelTransfer(int id) { m_transfers->cancel(id); }

void DbGateCloud::setCloudError(std::optional<QString> error) {
    m_cloudError = std::move(error);
    emit changed();
}

QString DbGateCloud::defaultDisplayName() { return tr("Cloud database"); }

bool DbGateCloud::shouldLoadGateCloudData() const {
    if (!m_host.location) return false;
    return m_host.location().path() == QLatin1String("/db");
}

// Replaces a running timer, so a second call never leaves two ticking. The first tick comes a full
// interval later; nothing is loaded here.
void DbGateCloud::startCloudRefresh() {
    if (m_refreshTimer) m_refreshTimer->stop();
    delete m_refreshTimer;
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kTickMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &DbGateCloud::refreshTick);
    m_refreshTimer->start();
}

bool DbGateCloud::refreshTimerActive() const { return m_refreshTimer && m_refreshTimer->isActive(); }

// A skipped tick is not made up for; the next one asks again. The task is not awaited: it starts
// at once and runs on by itself, which is why loadCloudList() must catch its own failures.
void DbGateCloud::refreshTick() {
    if (cloudBusy()) return;
    if (m_host.listLoading && m_host.listLoading()) return;
    // The time counts from the end of the last refresh: one begun at 0 s and answered at 1 s
    // allows the next from 9 s, so the tick at 8 s passes and the one at 16 s loads.
    if (m_cloudNextRefreshAt && _now() < *m_cloudNextRefreshAt) return;
    loadCloudList();
}

// Gives settings only when address, e-mail, API key and password are all there; one missing counts
// as not connected, not as an error.
QCoro::Task<std::optional<DbGateCloud::Settings>> DbGateCloud::_readSettings() {
    if (!m_host.prefs || !m_host.credentials) co_return std::nullopt;
    QPointer<DbGateCloud> self(this);
    PreferenceStore& prefs = *m_host.prefs;
    CredentialStore& credentials = *m_host.credentials;
    Settings settings;
    const QString url = normalizeCloudApiUrl(prefs.getString(QStringLiteral("cloud_api_url")));
    settings.email = prefs.getString(QStringLiteral("cloud_email")).value_or(QString()).trimmed();
    // The secrets are read only for a connection that is set up at all.
    if (url.isEmpty() || settings.email.isEmpty()) co_return std::nullopt;
    settings.apiKey = (co_await credentials.read(CredentialStore::kCloudApiKey)).value_or(QString()).trimmed();
    // A gate gone meanwhile reads nothing more: its stores may be gone too.
    if (!self) co_return std::nullopt;
    // Unlike the other values the password is not trimmed, since spaces may be part of it.
    settings.password = (co_await credentials.read(CredentialStore::kCloudPass)).value_or(QString());
    if (!self) co_return std::nullopt;
    if (url.isEmpty() || settings.apiKey.isEmpty() || settings.email.isEmpty() || settings.password.isEmpty())
        co_return std::nullopt;
    settings.base = CloudConnectionConfig::normalizeBaseUrl(url);
    co_return settings;
}

QCoro::Task<> DbGateCloud::loadCloudList() {
    QPointer<DbGateCloud> self(this);
    std::optional<Settings> settings;
    try {
        settings = co_await _readSettings();
    } catch (...) {
        // The credential store failed: say so, the list stays.
        const QString text = GateCloudRequests::friendlyGateCloudError(std::current_exception());
        if (self) setCloudError(text);
        co_return;
    }
    if (!self) co_return;
    // Signals only when the state flips, so a gate without a connection does not redraw at every
    // tick. Without settings the back-off time stays unset or unchanged, and a later tick reads
    // the settings again.
    if (m_cloudNotConnected != !settings) {
        m_cloudNotConnected = !settings;
        emit changed();
    }
    if (!settings) co_return;

    // Taken before the request goes out, so a refresh that starts meanwhile makes this one stale.
    const quint64 generation = ++m_listGeneration;
    m_cloudError.reset();
    _beginBusy();
    // Kept rather than handled in the catch, so that a stale refresh's failure is dropped just as
    // its list would be.
    std::exception_ptr failure;
    QList<CloudDbInfo> list;
    try {
        list = co_await _fetchCloudList(*settings);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // An older refresh that ends after a newer one started leaves nothing.
    if (generation == m_listGeneration) {
        if (!failure) {
            m_cloudDbs = list;
            m_cloudListLoaded = true;
            m_cloudFailureCount = 0;
            m_cloudNextRefreshAt = _now().addSecs(kTickMs / 1000);
        } else {
            // The last list stays in place beside the error.
            m_cloudError = GateCloudRequests::friendlyGateCloudError(failure);
            const int n = std::min(m_cloudFailureCount + 1, 8);
            m_cloudFailureCount = n;
            // The wait doubles with each failure in a row: 8, 16, 32, 64 s, then 128 cut to 120.
            // With n held at 8 the shift stays small however long the failures go on.
            const qint64 delay = std::min<qint64>(qint64(kTickMs / 1000) << (n - 1), 120);
            m_cloudNextRefreshAt = _now().addSecs(delay);
        }
    }
    // Outside the generation check, because a stale refresh has raised the busy count too. Its
    // signal also announces the list or error set above.
    _endBusy();
}

// Asks in a fixed order: ping, sign-in, device touch, list. When the gate goes meanwhile it
// returns an empty list, which loadCloudList() drops because it tests the gate first.
QCoro::Task<QList<CloudDbInfo>> DbGateCloud::_fetchCloudList(Settings settings) {
    QPointer<DbGateCloud> self(this);
    const QString base = settings.base;
    const Json ping = co_await GateCloudRequests::postJson(CloudConnectionConfig::apiUri(base, QStringLiteral("ping")),
                                                           GateCloudRequests::keyHeader(settings.apiKey),
                                                           Json::object(), 15s);
    if (!GateCloudRequests::ok(ping))
        throw AppException(GateCloudRequests::friendlyCloudError(ping, QStringLiteral("ping")));
    if (!self) co_return {};
    QString token = co_await _ensureCloudToken(settings);
    if (!self) co_return {};
    co_await _touchCloudDeviceFromPrefs(settings.apiKey, base, token);
    if (!self) co_return {};
    const QUrl listUrl = CloudConnectionConfig::apiUri(base, QStringLiteral("cloud/list"));
    Json reply = co_await GateCloudRequests::getJson(listUrl, GateCloudRequests::authHeaders(settings.apiKey, token));
    if (!self) co_return {};
    const QString refused = CloudSyncJson::textAt(reply, "error").toLower();
    // The server may refuse a cached token before its 20 minutes are up. One new sign-in and one
    // more request follow; a second refusal falls through to the error check below.
    if (refused.contains(QLatin1String("unauthorized")) || refused.contains(QLatin1String("invalid token"))) {
        // Without this _ensureCloudToken() would hand back the refused token, as its key and age
        // still match.
        m_cloudToken.reset();
        m_cloudTokenAt.reset();
        m_cloudTokenKey.reset();
        token = co_await _ensureCloudToken(settings);
        if (!self) co_return {};
        co_await _touchCloudDeviceFromPrefs(settings.apiKey, base, token);
        if (!self) co_return {};
        reply = co_await GateCloudRequests::getJson(listUrl, GateCloudRequests::authHeaders(settings.apiKey, token));
    }
    const std::optional<qint64> status = GateCloudRequests::status(reply);
    // A reply without a status is judged by its error text alone.
    if (!CloudSyncJson::textAt(reply, "error").trimmed().isEmpty() || (status && *status >= 400))
        throw AppException(GateCloudRequests::friendlyCloudError(reply, QStringLiteral("list")));
    co_return CloudDbInfo::fromListReply(reply, defaultDisplayName());
}

QCoro::Task<QString> DbGateCloud::_ensureCloudToken(Settings settings) {
    QPointer<DbGateCloud> self(this);
    // All four values make up the key, so a change to any of them leads to a new sign-in.
    const QString key = settings.base + QLatin1Char('|') + settings.apiKey + QLatin1Char('|') + settings.email +
                        QLatin1Char('|') + settings.password;
    const QDateTime now = _now();
    // Whole minutes are compared: at 1199 s the result is 19 and the token is reused, at 1200 s it
    // is 20 and a new one is fetched.
    if (m_cloudToken && m_cloudTokenAt && m_cloudTokenKey && *m_cloudTokenKey == key &&
        m_cloudTokenAt->secsTo(now) / 60 < 20)
        co_return *m_cloudToken;
    Json body = Json::object();
    body["email"] = settings.email.toStdString();
    body["password"] = settings.password.toStdString();
    const Json reply = co_await GateCloudRequests::postJson(
        CloudConnectionConfig::apiUri(settings.base, QStringLiteral("auth/login")),
        GateCloudRequests::keyHeader(settings.apiKey), body, 15s);
    const QString token = CloudSyncJson::textAt(reply, "token");
    if (token.isEmpty()) throw AppException(GateCloudRequests::friendlyCloudError(reply, QStringLiteral("login")));
    // A gate gone meanwhile caches nothing; the token is still returned, and the caller tests the
    // gate before using it.
    if (self) {
        m_cloudToken = token;
        // Read afresh, so the age counts from the answer and not from before the request.
        m_cloudTokenAt = _now();
        m_cloudTokenKey = key;
    }
    co_return token;
}

// The strings are taken by value: the coroutine keeps its own copies while it waits for the reply.
QCoro::Task<> DbGateCloud::_touchCloudDeviceFromPrefs(QString apiKey, QString base, QString token) {
    if (!m_host.prefs) co_return;
    try {
        CloudDeviceIdentity identity(*m_host.prefs);
        const std::optional<qint64> deviceId = identity.loadServerDeviceId();
        // Without a stored device id there is nothing to report, and no install id is asked for
        // either.
        if (!deviceId) co_return;
        const QString installId = identity.ensureInstallId();
        Json body = Json::object();
        body["device_id"] = *deviceId;
        body["install_id"] = installId.toStdString();
        // The reply is not looked at, so a refusal by the server is ignored just like a thrown
        // failure.
        co_await GateCloudRequests::postJson(CloudConnectionConfig::apiUri(base, QStringLiteral("cloud/device_touch")),
                                             GateCloudRequests::authHeaders(apiKey, token), body, 10s);
    } catch (...) {
        // A failed touch never stops a refresh.
    }
}
