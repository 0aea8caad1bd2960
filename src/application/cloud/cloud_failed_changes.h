#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>

class CloudSyncStateStore;

// Changes received from the cloud that this device could not write (a
// constraint of its own data refused them), kept in app_meta
// (`cloud_failed_changes`, a JSON list) so that no pass forgets them. A
// later change of a record that has a kept change is kept behind it, in
// order, since it may build on it; only a delete or a whole row makes the
// kept ones of its record needless. Each pass tries the kept changes again
// after its page, and while any is kept the sync state names the first
// failing one with its error.
class CloudFailedChanges {
public:
    using Json = nlohmann::ordered_json;

    static constexpr char kKey[] = "cloud_failed_changes";

    // Reads the kept changes. An unreadable list (not JSON, or nested too
    // deep) counts as empty, and the summary names it until a save replaces
    // it.
    explicit CloudFailedChanges(CloudSyncStateStore& state);

    bool any() const { return !m_entries.empty(); }
    const Json& entries() const { return m_entries; }
    // Whether a change of the record (CloudSyncService::recordKey) is kept.
    bool holds(const QString& recordKey) const;

    // Forgets the kept changes of the record.
    void drop(const QString& recordKey);
    // Keeps the change after the others, with its error (empty for one that
    // only waits behind an earlier kept change of its record).
    void keep(const Json& change, const QString& error);
    // Keeps a whole row of the cloud that this database refused (an upsert
    // of every column) with the database's message.
    void keepRefusedRow(const QString& table, const Json& id, const Json& data, const QString& message);
    // Applies the kept changes again in order; `apply` gives the error of one
    // that still fails (empty when it was written). After a failure the
    // later changes of the same record wait.
    void retry(const std::function<QString(const Json&)>& apply);
    // The error of the first failing kept change, with the number of kept
    // changes, or why the stored list cannot be read; empty when none is
    // kept.
    QString summary() const;
    void save();
    // Forgets every kept change and saves.
    void clear();

    static QString keyOf(const Json& change);
    // How a kept change's error reads: "Could not apply the cloud change of
    // table=T id=I op=O: <database message>".
    static QString failureText(const QString& table, const QString& id, const QString& op, const QString& message);

private:
    CloudSyncStateStore& m_state;
    Json m_entries = Json::array();
    bool m_changed = false;
    QString m_unreadable;
};
