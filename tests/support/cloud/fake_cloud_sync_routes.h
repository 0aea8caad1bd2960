#pragma once

#include "support/cloud/fake_cloud_model.h"

// cloud/sync, cloud/lock and cloud/unlock of the loopback cloud server.
//
// Rules of cloud/sync, per sent change in order:
// - a known `client_change_id`: "already_applied";
// - a record leased by another device: "retry" / "record_locked"; a sent
//   `lease_token` that no longer holds: "retry" / "lease_expired";
// - a record another device changed after the request's `last_seq`, or an
//   upsert of a record deleted on the server (delete wins): "conflict", not
//   applied, the server's row in `conflicts`;
// - otherwise "applied": an upsert merges its fields into the row.
// During maintenance nothing is applied. The reply pages the change list
// after `last_seq` (`page_last_seq`, `has_more`) and answers the sent `view`
// with `view_status`.
class FakeCloudSyncRoutes {
public:
    explicit FakeCloudSyncRoutes(FakeCloudModel& model) : m_model(model) {}
    std::optional<FakeCloudReply> handle(const FakeCloudRequest& request);

private:
    FakeCloudReply sync(FakeCloudModel::Database& db, const FakeCloudJson& body);
    FakeCloudReply lock(FakeCloudModel::Database& db, const FakeCloudJson& body);
    FakeCloudReply unlock(FakeCloudModel::Database& db, const FakeCloudJson& body);
    FakeCloudJson changeResult(FakeCloudModel::Database& db, qint64 deviceId, qint64 lastSeq,
                               const FakeCloudJson& change, FakeCloudJson& conflicts, int& applied);

    FakeCloudModel& m_model;
};
