#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <optional>

class CloudSyncStateStore;

// Changes received from the cloud that this device could not write (its own
// data or structure refused them), held in a table of their own
// (`sync_held_changes`, one row per record with its change, error and
// disposition) so that no pass forgets them. At most one change is held per
// record: a later change of the record is merged into it (its columns
// overlaid, a delete replacing it), so the server's columns that changed
// since win and the held ones fill the rest, and the merged change is what
// is tried. Each pass tries the held changes again after its page; a held
// change leaves only when it is written or the user sets it aside (it then
// stays in the table as set aside, for the record). While any is held the
// sync state names the first one with its error.
class CloudFailedChanges {
public:
    using Json = nlohmann::ordered_json;

    // What becomes of a held change.
    enum class Disposition {
        retry,              // the database refused it (a constraint): tried every pass
        waitsForStructure,  // no table or column here takes it: tried every pass
        setAside,           // the user set it aside: kept for the record, never tried
    };
    static QString dispositionName(Disposition disposition);

    // Why a change was not written.
    struct Refusal {
        QString error;
        Disposition disposition = Disposition::retry;
    };

    static constexpr char kTable[] = "sync_held_changes";
    // The app_meta key of the list older versions kept: read once and moved
    // into the table.
    static constexpr char kKey[] = "cloud_failed_changes";

    // Reads the held changes. An unreadable former list (not JSON, or nested
    // too deep) counts as empty, and the summary names it until a save
    // replaces it.
    explicit CloudFailedChanges(CloudSyncStateStore& state);

    bool any() const { return !m_entries.empty(); }
    // The held changes still tried: {"change", "error", "disposition"}.
    const Json& entries() const { return m_entries; }
    // Whether a change of the record (CloudSyncService::recordKey) is held.
    bool holds(const QString& recordKey) const;

    // Forgets the held change of the record.
    void drop(const QString& recordKey);
    // Holds the change with its error; a change of a record that already has
    // one is merged into it (see merged) and the error replaced.
    void keep(const Json& change, const QString& error, Disposition disposition = Disposition::retry);
    // The held change of the record with `later` merged over it; `later`
    // itself when nothing is held for the record.
    Json mergedWith(const QString& recordKey, const Json& later) const;
    // One change that does what `earlier` and then `later` do to a record: a
    // delete wins; an upsert after a delete is itself; two upserts give the
    // data of both, the later values winning, and the field names of both.
    static Json merged(const Json& earlier, const Json& later);
    // Holds a whole row of the cloud that this database refused (an upsert
    // of every column) with the database's message.
    void keepRefusedRow(const QString& table, const Json& id, const Json& data, const QString& message);
    // Applies the held changes again in order; `apply` gives why one still
    // fails (none when it was written, which forgets it).
    void retry(const std::function<std::optional<Refusal>(const Json&)>& apply);
    // The error of the first held change, with the number held, or why the
    // former list cannot be read; empty when none is held.
    QString summary() const;
    // Writes the held changes to the table (in the caller's transaction).
    void save();
    // Forgets every held change and saves.
    void clear();
    // Sets every held change aside (it stays in the table, never tried
    // again) and saves; the number set aside.
    int setAside();
    // The changes set aside so far, oldest first, as entries() lists them.
    Json setAsideEntries() const;

    static QString keyOf(const Json& change);
    // How a held change's error reads: "Could not apply the cloud change of
    // table=T id=I op=O: <database message>".
    static QString failureText(const QString& table, const QString& id, const QString& op, const QString& message);

private:
    void _ensureTable();

    CloudSyncStateStore& m_state;
    Json m_entries = Json::array();
    bool m_changed = false;
    bool m_formerListRead = false;
    QString m_unreadable;
};
