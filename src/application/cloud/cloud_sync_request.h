#pragma once

#include "application/cloud/cloud_outgoing_change.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class CloudRecordLeases;

// What one "cloud/sync" request says and what its reply confirms: the body
// with the cursor and the changes (each named by its client change id), and
// the reading of the reply's per-change results.
class CloudSyncRequest {
public:
    using Json = nlohmann::ordered_json;

    // What the server said of the changes a request carried.
    struct Confirmation {
        QList<qint64> sentIds;  // change-log rows of the changes it took
        qsizetype taken = 0;    // the changes it took
        bool rejected = false;
        bool unconfirmed = false;
    };

    // The id that names a change to the server: the server's id of this
    // device, ":" and the identities of the change's change-log entries
    // joined by "-". None when the device has no server id or an entry has
    // no identity: such a change is not sent.
    static std::optional<QString> clientChangeId(std::optional<qint64> deviceId, const CloudOutgoingChange& change);

    // The body of a request carrying `outgoing`, every one of which has a
    // client change id. Fills `sentViewCloses` with the view closes it
    // reports. `structureVersion` is the structure the changes are written
    // for (`schema_version`, sent with changes only): a cloud at another
    // structure takes none of them, so that a field is never written under
    // the name another field took since.
    static Json body(const QString& dbName, qint64 cursor, std::optional<qint64> deviceId,
                     const std::optional<QString>& storedUid, std::optional<qint64> structureVersion,
                     const QList<CloudOutgoingChange>& outgoing, const CloudRecordLeases& leases,
                     QStringList& sentViewCloses);

    // Forgets the leases of records whose sent change the server asked to
    // send again because the lease ended or another device holds one.
    static void forgetRetriedLeases(const Json& reply, const QList<CloudOutgoingChange>& outgoing,
                                    CloudRecordLeases& leases);
    // The positions of the sent changes the server asked to send again
    // because another device holds the record's lease (or this device's
    // lease ended).
    static QList<qsizetype> leaseRefused(const Json& reply, qsizetype sent);
    // What the state says of changes refused for a lease during a
    // resolution, naming their records and the ways forward.
    static QString leaseRefusalText(const QStringList& records);
    // The reply's `change_results` list; null when the reply has none.
    static const Json& changeResults(const Json& reply);
    // Reads `change_results` for the changes `sent` carried (a list that is
    // missing confirms none).
    static Confirmation confirmationOf(const Json& results, const QList<CloudOutgoingChange>& sent);
    // As confirmationOf, or by the reply's counts when it has no results.
    static Confirmation confirmationOfPage(const Json& reply, const QList<CloudOutgoingChange>& outgoing,
                                           const Json& conflicts);
};
