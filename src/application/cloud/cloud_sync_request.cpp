/*
 * Builds the JSON body of a sync request and reads what the answer says of each change in it. The
 * two halves meet in change_ref: body writes a change's position in the outgoing list as text, and
 * the readers turn it back into an index, so they need the same list in the same order.
 * confirmationOfPage chooses between judging by results, through confirmationOf, and judging by
 * counts. The lease readers look at retry results alone. Nothing is kept between calls; the lease
 * store and the lists belong to the caller.
 */
#include "application/cloud/cloud_sync_request.h"

#include "application/cloud/cloud_record_leases.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"

#include <QHash>

#include <stdexcept>

using Json = nlohmann::ordered_json;

std::optional<QString> CloudSyncRequest::clientChangeId(std::optional<qint64> deviceId,
                                                        const CloudOutgoingChange& change) {
    // Each log entry needs both a local id and an identity. With lists of different length the
    // name would not cover the same entries that are later confirmed, so the change gets no id.
    if (!deviceId || change.changeUids.isEmpty() || change.changeUids.size() != change.localIds.size())
        return std::nullopt;
    // Device 7 with identities 41 and 42 gives "7:41-42", and a single entry 41 gives "7:41". The
    // same entries in the same order give the same text, so a repeated send carries the same name.
    QString id = QString::number(*deviceId) + QLatin1Char(':');
    for (qsizetype k = 0; k < change.changeUids.size(); ++k) {
        // One entry without an identity voids the whole id; leaving it out would name a different
        // set of entries.
        if (!change.changeUids.at(k)) return std::nullopt;
        if (k > 0) id += QLatin1Char('-');
        id += QString::number(*change.changeUids.at(k));
    }
    return id;
}

Json CloudSyncRequest::body(const QString& dbName, qint64 cursor, std::optional<qint64> deviceId,
                            const std::optional<QString>& storedUid, std::optional<qint64> structureVersion,
                            const QList<CloudOutgoingChange>& outgoing, const CloudRecordLeases& leases,
                            QStringList& sentViewCloses) {
    Json body = Json::object();
    body["db_name"] = dbName.toStdString();
    body["last_seq"] = cursor;
    // The view and the view closes travel only with a device id. Without one, sentViewCloses is
    // left as the caller passed it, so it should come in empty.
    if (deviceId) {
        body["device_id"] = *deviceId;
        if (const auto view = leases.viewJson()) body["view"] = *view;
        sentViewCloses = leases.viewClosesToSend();
        if (!sentViewCloses.isEmpty()) {
            Json tokens = Json::array();
            for (const QString& token : sentViewCloses) tokens.push_back(token.toStdString());
            body["view_close"] = std::move(tokens);
        }
    }
    if (storedUid) body["cloud_instance_uid"] = storedUid->toStdString();
    if (structureVersion && !outgoing.isEmpty()) body["schema_version"] = *structureVersion;
    Json changes = Json::array();
    for (qsizetype i = 0; i < outgoing.size(); ++i) {
        const CloudOutgoingChange& change = outgoing.at(i);
        // A change without its id would be applied again after a lost
        // answer: the caller sends none such.
        const std::optional<QString> clientId = clientChangeId(deviceId, change);
        if (!clientId) throw std::logic_error("a change without its client change id cannot be sent");
        Json item = Json::object();
        // The position, not the record id, since two changes of one record would share the latter.
        item["change_ref"] = std::to_string(i);
        item["client_change_id"] = clientId->toStdString();
        item["table"] = change.table.toStdString();
        item["id"] = change.id.toStdString();
        item["op"] = change.op.toStdString();
        item["data"] = change.data;
        item["changed_fields"] = change.changedFields;
        item["ts"] = change.ts.toStdString();
        if (const auto lease = leases.heldLease(CloudSyncService::recordKey(change.table, change.id)))
            item["lease_token"] = lease->toStdString();
        changes.push_back(std::move(item));
    }
    body["changes"] = std::move(changes);
    return body;
}

void CloudSyncRequest::forgetRetriedLeases(const Json& reply, const QList<CloudOutgoingChange>& outgoing,
                                           CloudRecordLeases& leases) {
    const Json& results = changeResults(reply);
    if (!results.is_array()) return;
    for (const Json& result : results) {
        if (!result.is_object() || CloudSyncJson::textAt(result, "status") != QLatin1String("retry")) continue;
        bool ok = false;
        const qsizetype index = CloudSyncJson::textAt(result, "change_ref").toLongLong(&ok);
        // With two changes sent, "0" and "1" are taken, while "2", "-1" and text that is no number
        // are skipped. The index is used on the list right after this.
        if (!ok || index < 0 || index >= outgoing.size()) continue;
        const QString key = CloudSyncService::recordKey(outgoing.at(index).table, outgoing.at(index).id);
        const QString reason = CloudSyncJson::textAt(result, "reason");
        // Under another retry reason the lease stays held, so the repeated change still carries
        // its token.
        if (reason == QLatin1String("lease_expired") || reason == QLatin1String("record_locked"))
            leases.forgetLease(key);
    }
}

QList<qsizetype> CloudSyncRequest::leaseRefused(const Json& reply, qsizetype sent) {
    QList<qsizetype> out;
    const Json& results = changeResults(reply);
    if (!results.is_array()) return out;
    for (const Json& result : results) {
        if (!result.is_object() || CloudSyncJson::textAt(result, "status").toLower() != QLatin1String("retry")) continue;
        const QString reason = CloudSyncJson::textAt(result, "reason");
        if (reason != QLatin1String("record_locked") && reason != QLatin1String("lease_expired")) continue;
        bool ok = false;
        const qsizetype index = CloudSyncJson::textAt(result, "change_ref").toLongLong(&ok);
        // With two changes sent, the refs "1", "1" and "2" give the list [1]: a repeat is dropped
        // and so is a position past the end.
        if (ok && index >= 0 && index < sent && !out.contains(index)) out.append(index);
    }
    return out;
}

QString CloudSyncRequest::leaseRefusalText(const QStringList& records) {
    return QStringLiteral("Another device is editing ") + records.join(QStringLiteral(", ")) +
           QStringLiteral(": the cloud did not take this device's change to it, and nothing was given up. The update "
                          "is tried again with every sync and goes through once that device saves or its edit lease "
                          "ends; or resolve again keeping the change in a copy of this database.");
}

const Json& CloudSyncRequest::changeResults(const Json& reply) {
    // Static because a reference to it is returned. The other result points into the reply, which
    // must therefore outlive every use of it.
    static const Json none;
    const auto results = reply.find("change_results");
    return results != reply.end() && results->is_array() ? *results : none;
}

CloudSyncRequest::Confirmation CloudSyncRequest::confirmationOf(const Json& results,
                                                                const QList<CloudOutgoingChange>& sent) {
    // When a ref comes twice, the later status replaces the earlier one. Statuses are lowered
    // here, so the comparisons below use lower case.
    QHash<QString, QString> statusByRef;
    if (results.is_array())
        for (const Json& result : results)
            if (result.is_object() && result.contains("change_ref"))
                statusByRef.insert(CloudSyncJson::textAt(result, "change_ref"),
                                   CloudSyncJson::textAt(result, "status").toLower());
    Confirmation confirmation;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QString status = statusByRef.value(QString::number(i));
        // A conflict counts as taken as well, so its log rows are confirmed. Three changes
        // answered "applied", "rejected" and not at all give taken 1, with both rejected and
        // unconfirmed set.
        if (status == QLatin1String("applied") || status == QLatin1String("already_applied") ||
            status == QLatin1String("conflict")) {
            confirmation.sentIds.append(sent.at(i).localIds);
            ++confirmation.taken;
        } else if (status == QLatin1String("rejected")) {
            confirmation.rejected = true;
        } else {
            // A change the reply does not mention ends here with an empty status, as does one with
            // an unknown status.
            confirmation.unconfirmed = true;
        }
    }
    return confirmation;
}

CloudSyncRequest::Confirmation CloudSyncRequest::confirmationOfPage(const Json& reply,
                                                                    const QList<CloudOutgoingChange>& outgoing,
                                                                    const Json& conflicts) {
    const Json& results = changeResults(reply);
    // An empty list is still a list: every sent change is then unconfirmed, and the counts are not
    // consulted.
    if (results.is_array()) return confirmationOf(results, outgoing);
    // A reply without results confirms by its counts: every sent change
    // applied and none skipped or in conflict confirms them all.
    Confirmation confirmation;
    // A missing count becomes -1, which matches neither a list size nor the 0 wanted for skipped,
    // so a reply without counts confirms nothing.
    const qint64 applied = CloudSyncJson::integerAt(reply, "applied").value_or(-1);
    const qint64 skipped = CloudSyncJson::integerAt(reply, "skipped").value_or(-1);
    if (outgoing.size() == applied && skipped == 0 && conflicts.empty()) {
        for (const CloudOutgoingChange& change : outgoing) confirmation.sentIds.append(change.localIds);
        confirmation.taken = outgoing.size();
    } else {
        // With nothing sent there is nothing left open, whatever the counts say.
        confirmation.unconfirmed = !outgoing.isEmpty();
    }
    return confirmation;
}
