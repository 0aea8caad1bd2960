#include "application/cloud/cloud_sync_session.h"

CloudSyncSession::CloudSyncSession(std::unique_ptr<CloudSyncService> service)
    : m_service(std::move(service)), m_coordinator(std::make_unique<CloudSyncCoordinator>()) {}

QCoro::Task<> CloudSyncSession::close() {
    m_coordinator->dispose();
    // Queued view closes, record leases and running passes belong to the sync
    // engine; until it exists there is nothing of them to flush or await.
    m_service->dispose();
    co_return;
}
