#pragma once

#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_service.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class TimerClock;

// How a cloud sync session keeps time.
struct CloudSyncSessionOptions {
    // The clock of the coordinator and of the close's limit; the process
    // clock when none.
    TimerClock* clock = nullptr;
    // The most the close spends on the network (flushing view closes and
    // giving leases back) before it cuts the rest off.
    std::chrono::milliseconds closeNetworkLimit{5000};
};

// The cloud sync objects of one open database connection: the service and the
// coordinator that schedules its passes.
class CloudSyncSession {
public:
    using Options = CloudSyncSessionOptions;

    explicit CloudSyncSession(std::unique_ptr<CloudSyncService> service, Options options = {});
    virtual ~CloudSyncSession() = default;

    CloudSyncService& service() { return *m_service; }
    CloudSyncCoordinator& coordinator() { return *m_coordinator; }

    // Stops the coordinator (cancelling the running pass), sends the queued
    // view closes and gives back the record leases this device holds, then
    // disposes the service and waits for the last pass to end. The network
    // part is bounded by `closeNetworkLimit` in all: what is left then is cut
    // off (the server's leases run out by themselves, unsent view closes are
    // dropped). Never fails for the network's sake.
    virtual QCoro::Task<> close();

private:
    std::unique_ptr<CloudSyncService> m_service;
    Options m_options;
    std::unique_ptr<CloudSyncCoordinator> m_coordinator;
};
