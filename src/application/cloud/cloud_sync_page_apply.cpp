#include "application/cloud/cloud_sync_page_apply.h"

#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_outgoing_changes.h"
#include "application/cloud/cloud_remote_change_applier.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "core/errors/app_exception.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_exception.h"

#include <sqlite3.h>

#include <QStringList>

#include <utility>

using Json = nlohmann::ordered_json;

namespace {

// A failure of the database itself rather than of the one change it was
// writing (busy, out of space or memory, I/O, a damaged or read-only file,
// an interrupt): SQLite may have rolled the whole transaction back, so the
// page ends and goes again whole. Any other failure (a constraint, a value
// of the wrong kind, a trigger's error) undid only the change's own
// statement and is held to that change.
bool pageApplyIsDatabaseFault(const SqliteException& error) {
    switch (error.primaryCode()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB:
        case SQLITE_ABORT:
            return true;
        default:
            return false;
    }
}

// A change the page can write: a record of a table that goes to the cloud.
bool pageApplyIsUsable(const Json& change) {
    return change.is_object() && CloudSyncJson::has(change, "table") && CloudSyncJson::has(change, "id") &&
           !SyncLogStore::alwaysLocalTables().contains(CloudSyncJson::textAt(change, "table"));
}

QString pageApplyOpOf(const Json& change) {
    return CloudSyncJson::has(change, "op") ? CloudSyncJson::textAt(change, "op") : QStringLiteral("upsert");
}

}  // namespace

CloudSyncPageApply::CloudSyncPageApply(CloudRemoteChangeApplier& applier, CloudFailedChanges& failed,
                                       const QList<CloudOutgoingChange>& outgoing,
                                       std::function<void(const QString&)> log, std::function<void()> checkpoint,
                                       std::function<bool()> ownsTransaction)
    : m_applier(applier),
      m_failed(failed),
      m_outgoing(outgoing),
      m_log(std::move(log)),
      m_checkpoint(std::move(checkpoint)),
      m_ownsTransaction(std::move(ownsTransaction)) {}

Json CloudSyncPageApply::takeIncoming(Json& reply) const {
    Json incoming = Json::array();
    const auto changes = reply.find("changes");
    if (changes == reply.end() || !changes->is_array()) return incoming;
    // Records an earlier change of this page writes: an echo of this
    // device's own change after one of them is applied, so that the record
    // ends as the server has it.
    QSet<QString> written;
    // Taken out of the reply: the caller gives it the applied list back.
    Json given = std::move(*changes);
    // Without a sent change there is no echo to find.
    const bool sentSome = !m_outgoing.isEmpty();
    for (Json& change : given) {
        if (!change.is_object()) continue;
        if (!sentSome) {
            incoming.push_back(std::move(change));
            continue;
        }
        const QString key =
            CloudSyncService::recordKey(CloudSyncJson::textAt(change, "table"), CloudSyncJson::textAt(change, "id"));
        // A change of a record whose sent change must go again is applied
        // all the same, around that local edit (its columns are held as for
        // every unsent edit): the cursor moves past it, so dropping it would
        // lose it on this device for good. An own change of a record with a
        // kept change is no echo either: it must follow the kept one.
        if (CloudOutgoingChanges::isEchoedOwnChange(change, m_outgoing) && !written.contains(key) &&
            !m_failed.holds(key)) {
            m_log(QStringLiteral("sync: skip echoed own change table=") + CloudSyncJson::textAt(change, "table") +
                  QStringLiteral(" id=") + CloudSyncJson::textAt(change, "id") + QStringLiteral(" op=") +
                  pageApplyOpOf(change));
            continue;
        }
        written.insert(key);
        incoming.push_back(std::move(change));
    }
    return incoming;
}

void CloudSyncPageApply::apply(const Json& incoming, const Json& conflicts, const LocalEdits& local) {
    for (const Json& given : conflicts) {
        if (!pageApplyIsUsable(given)) continue;
        const Json conflict = serverSideOf(given, m_outgoing);
        m_log(QStringLiteral("sync: apply conflict table=") + CloudSyncJson::textAt(conflict, "table") +
              QStringLiteral(" id=") + CloudSyncJson::textAt(conflict, "id") + QStringLiteral(" op=") +
              CloudSyncJson::textAt(conflict, "op") + QStringLiteral(" reason=") +
              CloudSyncJson::textAt(conflict, "reason"));
        m_checkpoint();
        _applyOrKeep(conflict, local);
    }
    for (const Json& change : incoming) {
        if (!pageApplyIsUsable(change)) continue;
        m_checkpoint();
        _applyOrKeep(change, local);
    }
    // The page may have made room for the kept ones.
    m_failed.retry([&](const Json& change) { return _applyChange(change, local, true); });
}

void CloudSyncPageApply::_applyOrKeep(const Json& change, const LocalEdits& local) {
    // A change of a record with a held change is merged into it: the
    // server's newer columns over the held ones, which still hold the
    // server's values for the rest. The merged change is applied and,
    // written, forgets the held one; refused, it is held instead.
    const QString key = m_failed.any() ? CloudFailedChanges::keyOf(change) : QString();
    if (m_failed.any() && m_failed.holds(key)) {
        const Json merged = m_failed.mergedWith(key, change);
        m_failed.drop(key);
        if (const auto refusal = _applyChange(merged, local, true))
            m_failed.keep(merged, refusal->error, refusal->disposition);
        return;
    }
    if (const auto refusal = _applyChange(change, local)) m_failed.keep(change, refusal->error, refusal->disposition);
}

std::optional<CloudFailedChanges::Refusal> CloudSyncPageApply::_applyChange(const Json& change,
                                                                            const LocalEdits& local, bool held) {
    using Refusal = CloudFailedChanges::Refusal;
    const QString table = CloudSyncJson::textAt(change, "table");
    const Json& id = change["id"];
    const QString op = pageApplyOpOf(change);
    // Most pages meet no unsent local edit: the record's key is made only
    // when there are some to look it up in.
    const QString key = local.columns.isEmpty() && local.values.isEmpty()
                            ? QString()
                            : CloudSyncService::recordKey(table, CloudSyncJson::text(id));
    const auto edits = local.columns.isEmpty() ? local.columns.cend() : local.columns.constFind(key);
    const std::optional<QSet<QString>> keep = edits == local.columns.cend() ? QSet<QString>() : *edits;
    const auto values = local.values.isEmpty() ? local.values.cend() : local.values.constFind(key);
    const Json* heldValues = values == local.values.cend() ? nullptr : &*values;
    // A change this device's data or structure refuses is held to be tried
    // again; a failure of the database itself, or one that ended the page's
    // transaction, ends the page, which the transaction takes back with the
    // cursor.
    try {
        static const Json noData;
        const auto dataAt = change.find("data");
        const auto outcome =
            m_applier.apply(table, id, op, dataAt != change.end() ? *dataAt : noData, keep, heldValues);
        const bool taken = outcome == CloudRemoteChangeApplier::Outcome::applied ||
                           outcome == CloudRemoteChangeApplier::Outcome::ignored;
        if (!taken && held) {
            const QString why = outcome == CloudRemoteChangeApplier::Outcome::refusedTable
                                    ? QStringLiteral("this database keeps no records in that table")
                                    : QStringLiteral("this database has no table, id column or data to write it to");
            const QString what = CloudFailedChanges::failureText(table, CloudSyncJson::text(id), op, why);
            m_log(QStringLiteral("sync: held change waits for the structure ") + what);
            return Refusal{what, CloudFailedChanges::Disposition::waitsForStructure};
        }
        if (outcome == CloudRemoteChangeApplier::Outcome::refusedTable)
            m_log(QStringLiteral("sync: skip change of a table without records table=") + table +
                  QStringLiteral(" id=") + CloudSyncJson::text(id));
    } catch (const SqliteException& error) {
        const QString what =
            CloudFailedChanges::failureText(table, CloudSyncJson::text(id), op, error.sqliteMessage());
        if (pageApplyIsDatabaseFault(error)) throw StateError(what);
        // Whatever its code, a failure that ended the page's transaction
        // (RAISE(ROLLBACK) in a trigger, ON CONFLICT ROLLBACK) took the
        // page's earlier writes with it; going on would commit the rest
        // statement by statement. The page ends whole.
        if (m_ownsTransaction && !m_ownsTransaction())
            throw StateError(what + QStringLiteral(" (the page's transaction was rolled back)"));
        m_log(QStringLiteral("sync: keep failing change ") + what);
        return Refusal{what, CloudFailedChanges::Disposition::retry};
    } catch (const nlohmann::ordered_json::exception& error) {
        // Values the applier cannot bind (an id that is a list, say).
        const QString what =
            CloudFailedChanges::failureText(table, CloudSyncJson::text(id), op, QString::fromUtf8(error.what()));
        m_log(QStringLiteral("sync: keep failing change ") + what);
        return Refusal{what, CloudFailedChanges::Disposition::retry};
    }
    return std::nullopt;
}

Json CloudSyncPageApply::serverSideOf(const Json& conflict, const QList<CloudOutgoingChange>& outgoing) {
    // The server kept its row and dropped this device's change: fields the
    // change wrote that the server's row lacks are empty there, so they are
    // emptied here too instead of keeping the refused values.
    Json result = conflict;
    if (CloudSyncJson::textAt(conflict, "op") == QLatin1String("delete")) return result;
    const QString table = CloudSyncJson::textAt(conflict, "table");
    const QString id = CloudSyncJson::textAt(conflict, "id");
    for (const CloudOutgoingChange& change : outgoing) {
        if (change.table != table || change.id != id || change.op == QLatin1String("delete")) continue;
        Json data = result.value("data", Json());
        if (!data.is_object()) return result;
        QStringList names;
        if (change.changedFields.is_array())
            for (const Json& name : change.changedFields) names.append(CloudSyncJson::text(name));
        if (change.data.is_object())
            for (auto it = change.data.begin(); it != change.data.end(); ++it)
                names.append(QString::fromStdString(it.key()));
        for (const QString& name : names)
            if (name != QLatin1String("id") && !data.contains(name.toStdString())) data[name.toStdString()] = nullptr;
        result["data"] = data;
    }
    return result;
}

