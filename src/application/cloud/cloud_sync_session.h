#pragma once

#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_service.h"

#include <QCoro/QCoroTask>

#include <memory>

// The cloud sync objects of one open database connection: the service and the
// coordinator that schedules it.
class CloudSyncSession {
public:
    explicit CloudSyncSession(std::unique_ptr<CloudSyncService> service);
    virtual ~CloudSyncSession() = default;

    CloudSyncService& service() { return *m_service; }
    CloudSyncCoordinator& coordinator() { return *m_coordinator; }

    // Stops the coordinator, flushes queued view closes, releases the record
    // leases this device holds, disposes the service and waits for a running
    // sync to end, in that order.
    virtual QCoro::Task<> close();

private:
    std::unique_ptr<CloudSyncService> m_service;
    std::unique_ptr<CloudSyncCoordinator> m_coordinator;
};
