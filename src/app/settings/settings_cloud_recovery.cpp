#include "app/settings/settings_cloud_recovery.h"

#include "application/cloud/cloud_connection_config.h"
#include "core/async/timer_clock.h"

#include <nlohmann/json.hpp>

#include <QPointer>

SettingsCloudRecovery::SettingsCloudRecovery(CloudHttpPolicy http, std::function<void()> reachable, QObject* parent)
    : QObject(parent), m_http(std::move(http)), m_reachable(std::move(reachable)) {
    // One ask never outlasts the pause between two.
    m_http.limits = CloudHttpLimits::uniform(kEvery);
}

SettingsCloudRecovery::~SettingsCloudRecovery() = default;

void SettingsCloudRecovery::watch(const QString& url, const QString& apiKey) {
    m_url = url.trimmed();
    m_apiKey = apiKey.trimmed();
    m_watching = !m_url.isEmpty() && !m_apiKey.isEmpty();
    ++m_generation;
    m_pause.reset();
    if (m_watching) schedule();
}

void SettingsCloudRecovery::stop() {
    m_watching = false;
    ++m_generation;
    m_pause.reset();
}

void SettingsCloudRecovery::schedule() {
    TimerClock& clock = m_http.clock ? *m_http.clock : TimerClock::system();
    const quint64 generation = m_generation;
    // Periodic: the next ask is due a second after this one started.
    m_pause = clock.periodic(kEvery, [this, generation] {
        if (m_watching && generation == m_generation) probe(generation);
    });
}

QCoro::Task<> SettingsCloudRecovery::probe(quint64 generation) {
    const QPointer<SettingsCloudRecovery> self(this);
    bool answered = false;
    try {
        const QUrl address =
            CloudConnectionConfig::apiUri(CloudConnectionConfig::normalizeBaseUrl(m_url), QStringLiteral("ping"));
        // Built before the wait: a braced list inside an awaited call trips
        // the compiler's coroutine lowering.
        QList<QPair<QByteArray, QByteArray>> headers;
        headers.append({QByteArrayLiteral("X-API-KEY"), m_apiKey.toUtf8()});
        const CloudHttpClient client(m_http);
        const nlohmann::ordered_json reply =
            co_await client.postJson(address, std::move(headers), nlohmann::ordered_json::object());
        // Any answer tells that the server is there again; whether the
        // account is in order is the check's to say.
        answered = reply.is_object();
    } catch (...) {
        answered = false;
    }
    if (!self || !answered || !m_watching || generation != m_generation) co_return;
    stop();
    if (m_reachable) m_reachable();
}
