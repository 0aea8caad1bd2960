/*
 * Exchanges changes between a device and one cloud database, and hands out the record leases that
 * protect an edit. handle checks the token and finds the database once, then passes it to sync,
 * lock or unlock. A sync settles views first, then runs the device's changes one by one through
 * changeResult, and only then pages out the change list, so changes it has just applied can appear
 * in the same reply. Leases granted by lock decide in changeResult whether another device may
 * write, and both leases and views expire by the model's clock.
 */
#include "support/cloud/fake_cloud_sync_routes.h"

namespace {

// The client's change_ref is echoed so that it can match each result to the change it sent.
FakeCloudJson fakeCloudSyncResult(const FakeCloudJson& ref, const char* status, const char* reason = nullptr) {
    FakeCloudJson r{{"change_ref", ref}, {"status", status}};
    if (reason) r["reason"] = reason;
    return r;
}

}  // namespace

std::optional<FakeCloudReply> FakeCloudSyncRoutes::handle(const FakeCloudRequest& request) {
    const QString& path = request.path;
    // An empty result means the path belongs to another route, and the server goes on to the next
    // one.
    if (path != QLatin1String("cloud/sync") && path != QLatin1String("cloud/lock") &&
        path != QLatin1String("cloud/unlock"))
        return std::nullopt;
    const auto user = m_model.userForToken(request.bearerToken());
    if (!user) return FakeCloudReply::error(401, "invalid token");
    const FakeCloudJson body = request.json();
    FakeCloudModel::Database* db = m_model.database(*user, fakeCloudText(body, "db_name").trimmed());
    if (!db) return FakeCloudReply::error(404, "cloud db not found");
    if (path == QLatin1String("cloud/sync")) return sync(*db, body);
    if (path == QLatin1String("cloud/lock")) return lock(*db, body);
    return unlock(*db, body);
}

// Settles one change, with the first matching check deciding the status. Only the applied path
// writes to the row and raises the applied count; a conflict adds the server's version to
// conflicts instead.
FakeCloudJson FakeCloudSyncRoutes::changeResult(FakeCloudModel::Database& db, qint64 deviceId, qint64 lastSeq,
                                                const FakeCloudJson& change, FakeCloudJson& conflicts, int& applied) {
    const FakeCloudJson ref = change.contains("change_ref") ? change["change_ref"] : FakeCloudJson(nullptr);
    const QString table = fakeCloudText(change, "table");
    const QString id = fakeCloudText(change, "id");
    // Anything but "delete", a missing op included, counts as an upsert.
    const QString op =
        fakeCloudText(change, "op") == QLatin1String("delete") ? QStringLiteral("delete") : QStringLiteral("upsert");
    if (table.isEmpty() || id.isEmpty()) return fakeCloudSyncResult(ref, "rejected", "table and id required");
    const QString clientChangeId = fakeCloudText(change, "client_change_id");
    // Checked before the leases, so a change resent after a lost reply is recognised even if
    // another device holds the record by now. Ids get into this set only when applied, so a change
    // answered with retry or conflict can come again under the same id.
    if (!clientChangeId.isEmpty() && db.clientChangeIds.contains(clientChangeId))
        return fakeCloudSyncResult(ref, "already_applied");

    const QString key = FakeCloudModel::recordKey(table, id);
    const FakeCloudModel::Lease* lease = m_model.liveLease(db, key);
    if (lease && lease->deviceId != deviceId) return fakeCloudSyncResult(ref, "retry", "record_locked");
    const QString leaseToken = fakeCloudText(change, "lease_token");
    // A token that was sent must match the live lease. A change without a token still passes when
    // the record is free or leased to the same device.
    if (!leaseToken.isEmpty() && (!lease || lease->token != leaseToken))
        return fakeCloudSyncResult(ref, "retry", "lease_expired");

    const FakeCloudModel::Row* current = m_model.row(db, table, id);
    // With the row last touched by device 2 at seq 7, device 1 conflicts if its last_seq is 5 but
    // not if it is 7, since it has then seen that change. A device does not conflict with its own
    // last write.
    const bool changedElsewhere = current && current->deviceId != deviceId && current->seq > lastSeq;
    // An upsert does not revive a deleted row, even from a device that already knows of the
    // delete.
    const bool deleteWins = current && current->deleted && op == QLatin1String("upsert");
    if (changedElsewhere || deleteWins) {
        conflicts.push_back({{"table", fakeCloudStd(table)},
                             {"id", fakeCloudStd(id)},
                             {"op", current->deleted ? "delete" : "upsert"},
                             {"data", current->deleted ? FakeCloudJson(nullptr) : current->data},
                             {"reason", deleteWins ? "deleted_on_server" : "changed_on_server"}});
        if (!clientChangeId.isEmpty()) db.conflictedChangeIds.insert(clientChangeId);
        return fakeCloudSyncResult(ref, "conflict");
    }
    m_model.applyChange(db, deviceId, table, id, op, change.value("data", FakeCloudJson()),
                        change.value("changed_fields", FakeCloudJson()));
    if (!clientChangeId.isEmpty()) {
        db.clientChangeIds.insert(clientChangeId);
        // applyChange has just appended this change, so it is the last entry; nothing may be
        // appended in between.
        db.changes.last().clientChangeId = clientChangeId;
    }
    ++applied;
    return fakeCloudSyncResult(ref, "applied");
}

FakeCloudReply FakeCloudSyncRoutes::sync(FakeCloudModel::Database& db, const FakeCloudJson& body) {
    const QString sentUid = fakeCloudText(body, "cloud_instance_uid").trimmed();
    // A recreated database starts its sequence again at 0, so a last_seq from the earlier instance
    // would point to the wrong place. A request without a uid skips this check.
    if (!sentUid.isEmpty() && sentUid != db.instanceUid)
        return FakeCloudReply::error(409, "cloud db was recreated", "remote_recreated");
    const qint64 deviceId = fakeCloudInt(body, "device_id").value_or(0);
    const qint64 lastSeq = fakeCloudInt(body, "last_seq").value_or(0);
    const FakeCloudJson changes = body.value("changes", FakeCloudJson::array());

    // Views: the sent one is live for the view time; closed ones end.
    if (body.contains("view_close") && body["view_close"].is_array())
        for (const auto& token : body["view_close"])
            if (token.is_string()) db.views.erase(QString::fromStdString(token.get<std::string>()));
    FakeCloudJson viewStatus;
    if (deviceId != 0 && body.contains("view") && body["view"].is_object()) {
        const FakeCloudJson& view = body["view"];
        const QString token = fakeCloudText(view, "token");
        const QString table = fakeCloudText(view, "table");
        const QString id = fakeCloudText(view, "id");
        // Sending the same token again renews the view: at clock 1,000,000 with a view time of
        // 60,000 it lasts until 1,060,000. Without a token nothing is stored, but the status is
        // still reported.
        if (!token.isEmpty()) db.views[token] = {deviceId, table, id, m_model.now() + m_model.viewTtlMs};
        const FakeCloudModel::Lease* lease = m_model.liveLease(db, FakeCloudModel::recordKey(table, id));
        viewStatus = {{"table", fakeCloudStd(table)},
                      {"id", fakeCloudStd(id)},
                      {"token", fakeCloudStd(token)},
                      {"viewed_elsewhere", m_model.viewedElsewhere(db, deviceId, table, id)},
                      {"edited_elsewhere", lease && lease->deviceId != deviceId}};
    }

    const bool maintenance = m_model.maintenanceLive(db);
    FakeCloudJson results = FakeCloudJson::array();
    FakeCloudJson conflicts = FakeCloudJson::array();
    int applied = 0;
    // Changes written for another structure than the cloud's are not taken:
    // a field could have another's name now.
    const std::optional<qint64> writtenFor = fakeCloudInt(body, "schema_version");
    // A request that gives no schema_version is taken as matching.
    const bool otherStructure = writtenFor && *writtenFor != db.schemaVersion;
    if (changes.is_array()) {
        bool hasUpsert = false;
        // A batch of deletes alone is let through at the limit, so a full account can still remove
        // rows.
        for (const auto& c : changes) hasUpsert = hasUpsert || fakeCloudText(c, "op") != QLatin1String("delete");
        const FakeCloudModel::Account* account = m_model.accountById(db.userId);
        // Checked once for the whole batch: at the limit nothing in it is taken, deletes included,
        // while a batch that starts just below is taken whole even if it ends above.
        if (!maintenance && hasUpsert && account && m_model.usedBytes(db.userId) >= account->storageLimitBytes)
            return FakeCloudReply::error(413, "cloud storage limit reached", "cloud_storage_limit_reached");
        for (const auto& c : changes) {
            // An entry that is not an object gets no result and is not counted as skipped.
            if (!c.is_object()) continue;
            if (maintenance) {
                results.push_back(fakeCloudSyncResult(c.value("change_ref", FakeCloudJson()), "retry", "maintenance"));
                continue;
            }
            if (otherStructure) {
                results.push_back(
                    fakeCloudSyncResult(c.value("change_ref", FakeCloudJson()), "retry", "schema_changed"));
                continue;
            }
            results.push_back(changeResult(db, deviceId, lastSeq, c, conflicts, applied));
        }
    }

    FakeCloudJson page = FakeCloudJson::array();
    qint64 pageLastSeq = db.serverSeq;
    bool hasMore = false;
    if (!maintenance) {
        for (const FakeCloudModel::Change& ch : db.changes) {
            if (ch.seq <= lastSeq) continue;
            // has_more is set only when a further change exists past a full page. With a page size
            // of 100, last_seq 0 and changes 1 to 250, the reply carries 1 to 100 and
            // page_last_seq 100, which the client sends as its next last_seq.
            if (int(page.size()) >= m_model.pageSize) {
                hasMore = true;
                break;
            }
            page.push_back({{"seq", ch.seq},
                            {"table", fakeCloudStd(ch.table)},
                            {"id", fakeCloudStd(ch.id)},
                            {"op", fakeCloudStd(ch.op)},
                            {"data", ch.data},
                            {"changed_fields", ch.changedFields},
                            {"device_id", ch.deviceId}});
            pageLastSeq = ch.seq;
        }
        // The larger value keeps the client's position from moving backwards.
        if (page.empty()) pageLastSeq = std::max(lastSeq, db.serverSeq);
    } else {
        // No changes are sent during maintenance, so the position stays put and none are missed
        // afterwards.
        pageLastSeq = lastSeq;
    }

    // skipped counts every result other than applied, already_applied and conflict included: five
    // results with three applied give 2.
    FakeCloudJson reply{{"ok", true},
                        {"maintenance", maintenance},
                        {"maintenance_reason", maintenance ? fakeCloudStd(db.maintenanceReason) : std::string()},
                        {"schema_version", db.schemaVersion},
                        {"server_seq", db.serverSeq},
                        {"page_last_seq", pageLastSeq},
                        {"has_more", hasMore},
                        {"cloud_instance_uid", fakeCloudStd(db.instanceUid)},
                        {"change_results", results},
                        {"changes", page},
                        {"conflicts", conflicts},
                        {"applied", applied},
                        {"skipped", int(results.size()) - applied}};
    if (!viewStatus.is_null()) reply["view_status"] = viewStatus;
    return FakeCloudReply::json(reply);
}

// Grants a lease or renews one. Maintenance and a held record are both reported with ok true, so
// the caller has to look at the other fields to know whether it got a lease.
FakeCloudReply FakeCloudSyncRoutes::lock(FakeCloudModel::Database& db, const FakeCloudJson& body) {
    const QString table = fakeCloudText(body, "table");
    const QString id = fakeCloudText(body, "id");
    if (table.isEmpty() || id.isEmpty()) return FakeCloudReply::error(400, "table and id required");
    if (m_model.maintenanceLive(db))
        return FakeCloudReply::json(
            {{"ok", true}, {"maintenance", true}, {"maintenance_reason", fakeCloudStd(db.maintenanceReason)}});
    const qint64 deviceId = fakeCloudInt(body, "device_id").value_or(0);
    const QString key = FakeCloudModel::recordKey(table, id);
    const QString sentLease = fakeCloudText(body, "lease_token");
    if (const FakeCloudModel::Lease* lease = m_model.liveLease(db, key)) {
        if (lease->deviceId != deviceId)
            return FakeCloudReply::json({{"ok", true}, {"locked", true}, {"same_device", false}});
        // The same device with a different token or none is refused too, so a second editor on one
        // device cannot take over the lease.
        if (lease->token != sentLease)
            return FakeCloudReply::json({{"ok", true}, {"locked", true}, {"same_device", true}});
    }
    // A live lease that gets this far matches the sent token, which is kept and renewed. With no
    // live lease a new token is made, even if the client sent an expired one.
    const QString token =
        sentLease.isEmpty() || !m_model.liveLease(db, key) ? QStringLiteral("lease-") + m_model.newUid() : sentLease;
    db.leases[key] = {deviceId, token, m_model.now() + m_model.leaseTtlMs};
    return FakeCloudReply::json(
        {{"ok", true}, {"locked", false}, {"same_device", false}, {"lease_token", fakeCloudStd(token)}});
}

FakeCloudReply FakeCloudSyncRoutes::unlock(FakeCloudModel::Database& db, const FakeCloudJson& body) {
    const QString key = FakeCloudModel::recordKey(fakeCloudText(body, "table"), fakeCloudText(body, "id"));
    const qint64 deviceId = fakeCloudInt(body, "device_id").value_or(0);
    const QString token = fakeCloudText(body, "lease_token");
    const FakeCloudModel::Lease* lease = m_model.liveLease(db, key);
    // Worked out before the erase, which destroys the lease that the pointer refers to. A wrong
    // token, another device or an expired lease leaves things as they are and answers unlocked 0
    // rather than an error.
    const bool release = lease && !token.isEmpty() && lease->token == token && lease->deviceId == deviceId;
    if (release) db.leases.erase(key);
    return FakeCloudReply::json({{"ok", true}, {"unlocked", release ? 1 : 0}});
}
