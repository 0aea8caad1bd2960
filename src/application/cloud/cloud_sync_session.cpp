#include "application/cloud/cloud_sync_session.h"

#include "core/async/bounded_wait.h"
#include "core/async/timer_clock.h"

#include <QPromise>
#include <QtCore/qfuture.h>
#include <qcoro/qcorofuture.h>

namespace {

// Sends the queued view closes and gives the leases back, then marks
// `done`. Neither step fails.
QCoro::Task<> closeSessionNetworkPart(CloudSyncService& service, std::shared_ptr<QPromise<void>> done) {
    try {
        co_await service.flushViewClose();
        co_await service.releaseHeldLeases();
    } catch (...) {
        // Both are documented never to fail; the close goes on regardless.
    }
    done->finish();
}

}  // namespace

CloudSyncSession::CloudSyncSession(std::unique_ptr<CloudSyncService> service, Options options)
    : m_service(std::move(service)), m_options(options) {
    CloudSyncService* engine = m_service.get();
    m_coordinator = std::make_unique<CloudSyncCoordinator>(
        [engine] { engine->cancelSync(); }, [engine](QString line) { return engine->debugLog(std::move(line)); },
        [engine]() -> QCoro::Task<std::optional<nlohmann::ordered_json>> {
            const std::optional<CloudSyncPassResult> result = co_await engine->sync();
            if (!result) co_return std::nullopt;
            // The server answered: leases no form holds any more go back.
            if (result->error().isEmpty()) co_await engine->returnLeftLeases();
            co_return result->reply;
        },
        m_options.clock);
}

QCoro::Task<> CloudSyncSession::close() {
    m_coordinator->dispose();
    TimerClock& clock = m_options.clock ? *m_options.clock : TimerClock::system();
    // The network part ends by itself or is cut off at the limit, whichever
    // comes first.
    auto networkDone = std::make_shared<QPromise<void>>();
    networkDone->start();
    const QFuture<void> networkFuture = networkDone->future();
    QCoro::Task<> network = closeSessionNetworkPart(*m_service, networkDone);
    Q_UNUSED(network);
    co_await BoundedWait::finishes(networkFuture, clock, m_options.closeNetworkLimit);
    // Disposing cuts off a lease request still in flight; the network part
    // then ends at its next step.
    m_service->dispose();
    co_await networkFuture;
    co_await m_coordinator->currentDrain();
    co_await m_service->settled();
    co_await m_service->backgroundSettled();
}
