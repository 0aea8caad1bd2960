#pragma once

#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_outgoing_change.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class CloudRemoteChangeApplier;

// The server's changes of one accepted sync page written into this database:
// the echoes of this device's own sent changes are left out, a conflict is
// written as the server keeps the record, every write goes around the unsent
// local edits, and a change this database refuses is kept
// (CloudFailedChanges) to be tried again after the page with the others kept
// from earlier pages. A failure of the database itself ends the page; the
// caller's transaction takes it back whole.
class CloudSyncPageApply {
public:
    using Json = nlohmann::ordered_json;

    // The unsent local edits the page's writes go around: per record key the
    // columns they wrote (none: the whole record), and their values.
    struct LocalEdits {
        QHash<QString, std::optional<QSet<QString>>> columns;
        QHash<QString, Json> values;
    };

    // `outgoing` are the changes the page's request carried; `log` takes the
    // sync log's lines; `checkpoint` is called before each write and may
    // raise to stop the page; `ownsTransaction` tells whether the page's
    // transaction is still open (a trigger's RAISE(ROLLBACK) or an ON
    // CONFLICT ROLLBACK ends it whole, whatever the error code says).
    CloudSyncPageApply(CloudRemoteChangeApplier& applier, CloudFailedChanges& failed,
                       const QList<CloudOutgoingChange>& outgoing, std::function<void(const QString&)> log,
                       std::function<void()> checkpoint, std::function<bool()> ownsTransaction);

    // Takes the server's changes out of the reply's "changes", without the
    // echoes of this device's own sent changes.
    Json takeIncoming(Json& reply) const;
    // Writes the conflicts, then the incoming changes, then tries the kept
    // ones again; run inside the page's transaction.
    void apply(const Json& incoming, const Json& conflicts, const LocalEdits& local);

    // The conflict as the server keeps the record: the fields the sent change
    // wrote that the server's row lacks are emptied.
    static Json serverSideOf(const Json& conflict, const QList<CloudOutgoingChange>& outgoing);

private:
    void _applyOrKeep(const Json& change, const LocalEdits& local);
    // Why the change is held; none when it was written. `held` tells a held
    // change tried again: one that nothing here can take stays held then
    // (it never counts as written), while a new change of a table without
    // records is skipped.
    std::optional<CloudFailedChanges::Refusal> _applyChange(const Json& change, const LocalEdits& local,
                                                            bool held = false);

    CloudRemoteChangeApplier& m_applier;
    CloudFailedChanges& m_failed;
    const QList<CloudOutgoingChange>& m_outgoing;
    std::function<void(const QString&)> m_log;
    std::function<void()> m_checkpoint;
    std::function<bool()> m_ownsTransaction;
};
