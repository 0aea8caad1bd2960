#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>

class CloudSyncStateStore;

// Changes received from the cloud that this device could not write (its own
// data or structure refused them), kept in app_meta (`cloud_failed_changes`,
// a JSON list) so that no pass forgets them. At most one change is kept per
// record: a later change of the record is merged into it (its columns
// overlaid, a delete replacing it), so the server's columns that changed
// since win and the kept ones fill the rest, and the merged change is what
// is tried. Each pass tries the kept changes again after its page, and while
// any is kept the sync state names the first one with its error. The user
// may set them aside (`cloud_set_aside_changes` keeps them for the record).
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
    // Keeps the change with its error; a change of a record that already has
    // one is merged into it (see merged) and the error replaced.
    void keep(const Json& change, const QString& error);
    // The kept change of the record with `later` merged over it; `later`
    // itself when nothing is kept for the record.
    Json mergedWith(const QString& recordKey, const Json& later) const;
    // One change that does what `earlier` and then `later` do to a record: a
    // delete wins; an upsert after a delete is itself; two upserts give the
    // data of both, the later values winning, and the field names of both.
    static Json merged(const Json& earlier, const Json& later);
    // Keeps a whole row of the cloud that this database refused (an upsert
    // of every column) with the database's message.
    void keepRefusedRow(const QString& table, const Json& id, const Json& data, const QString& message);
    // Applies the kept changes again in order; `apply` gives the error of one
    // that still fails (empty when it was written, which forgets it).
    void retry(const std::function<QString(const Json&)>& apply);
    // The error of the first failing kept change, with the number of kept
    // changes, or why the stored list cannot be read; empty when none is
    // kept.
    QString summary() const;
    void save();
    // Forgets every kept change and saves.
    void clear();
    // Moves every kept change, with its error, to the end of the set-aside
    // list (`kSetAsideKey`) and saves both; the number moved.
    int setAside();

    static constexpr char kSetAsideKey[] = "cloud_set_aside_changes";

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
