#pragma once

#include "support/cloud/fake_cloud_model.h"

// The cloud database catalogue of the loopback server: cloud/list,
// cloud/bootstrap, cloud/maintenance, cloud/maintenance_ping, cloud/rename,
// cloud/delete and cloud/dump.
class FakeCloudDatabaseRoutes {
public:
    explicit FakeCloudDatabaseRoutes(FakeCloudModel& model) : m_model(model) {}
    std::optional<FakeCloudReply> handle(const FakeCloudRequest& request);

    // A database's dump as cloud/dump answers it.
    static FakeCloudJson dumpOf(const FakeCloudModel::Database& db);

private:
    FakeCloudReply list(qint64 userId);
    FakeCloudReply bootstrap(qint64 userId, const FakeCloudJson& body);
    FakeCloudReply maintenance(qint64 userId, const FakeCloudJson& body);
    FakeCloudReply maintenancePing(qint64 userId, const FakeCloudJson& body);

    FakeCloudModel& m_model;
};
