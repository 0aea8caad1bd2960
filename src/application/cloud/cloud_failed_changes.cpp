/*
 * Keeps the cloud changes that could not be applied, at most one merged change per record, so that
 * they can be tried again later. The constructor loads them from the held table, and from a former
 * list in app_meta, into m_entries. After that keep, keepRefusedRow, drop and retry alter only
 * this list and mark it in m_changed, so a save must follow before the database sees the result;
 * clear and setAside save by themselves. Rows set aside stay in the same table under their own
 * disposition, and neither the loading nor the rewriting of the list touches them.
 */
#include "application/cloud/cloud_failed_changes.h"

#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "core/utils/bounded_json.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"

#include <QDateTime>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

const QString kHeldTable = QString::fromLatin1(CloudFailedChanges::kTable);

// Gives the SQL list ('retry', 'waits_for_structure'), the dispositions that m_entries mirrors.
// Leaving set_aside out is what lets those rows survive the DELETE in save.
QString heldActiveList() {
    return QStringLiteral("('") + CloudFailedChanges::dispositionName(CloudFailedChanges::Disposition::retry) +
           QStringLiteral("', '") +
           CloudFailedChanges::dispositionName(CloudFailedChanges::Disposition::waitsForStructure) +
           QStringLiteral("')");
}

}  // namespace

// These words are stored in the disposition column and compared when rows are loaded. If one were
// changed, rows already written under the old word would match no query here, neither to be loaded
// nor to be deleted.
QString CloudFailedChanges::dispositionName(Disposition disposition) {
    switch (disposition) {
    case Disposition::retry: return QStringLiteral("retry");
    case Disposition::waitsForStructure: return QStringLiteral("waits_for_structure");
    case Disposition::setAside: return QStringLiteral("set_aside");
    }
    // Reached only by a value outside the enum, which then counts as a change still to be tried.
    return QStringLiteral("retry");
}

// Run only before writing; the readers ask whether the table exists instead, so that reading
// creates nothing. The growing id keeps the order of the list across a reload. record_id is not
// unique, because a record set aside earlier may be held again and set aside once more.
void CloudFailedChanges::_ensureTable() {
    m_state.db().rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kHeldTable +
                           QStringLiteral(" (\n"
                                          "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                          "  table_name TEXT NOT NULL,\n"
                                          "  record_id TEXT NOT NULL,\n"
                                          "  change_json TEXT NOT NULL,\n"
                                          "  error TEXT,\n"
                                          "  disposition TEXT NOT NULL,\n"
                                          "  held_at TEXT NOT NULL\n"
                                          ");"));
}

// Table rows are loaded before the former list, so where both hold a change of one record, the one
// from the list is merged as the later.
CloudFailedChanges::CloudFailedChanges(CloudSyncStateStore& state) : m_state(state) {
    if (m_state.db().schemaOf(kHeldTable)->exists()) {
        for (const SqlRow& row : m_state.db().rawQuery(
                 QStringLiteral("SELECT change_json, error, disposition FROM ") + kHeldTable +
                 QStringLiteral(" WHERE disposition IN ") + heldActiveList() + QStringLiteral(" ORDER BY id"))) {
            Json change = BoundedJson::parseText(row.at(0).toText());
            if (!change.is_object()) continue;
            const Disposition disposition = row.at(2).toText() == dispositionName(Disposition::waitsForStructure)
                                                 ? Disposition::waitsForStructure
                                                 : Disposition::retry;
            keep(change, row.at(1).toText(), disposition);
        }
    }
    // keep has marked the list as changed for each loaded row, yet it still equals the table.
    // Without this reset the next save would rewrite identical rows.
    m_changed = false;
    // A list kept in app_meta by an older version moves into the table with
    // the next save.
    const std::optional<QString> text = m_state.read(QString::fromLatin1(kKey));
    if (!text || text->trimmed().isEmpty()) return;
    m_formerListRead = true;
    Json parsed = BoundedJson::parseText(*text);
    if (parsed.is_discarded()) {
        // Shown in the sync state until a pass keeps changes of its own.
        m_unreadable = QStringLiteral("The kept cloud changes cannot be read (") +
                       BoundedJson::refusal(text->toUtf8()) + QLatin1Char(')');
        m_formerListRead = false;
        return;
    }
    if (!parsed.is_array()) return;
    // A list stored before changes were merged may hold several of one
    // record (the failing one first, then those that waited behind it):
    // they are folded into one, which keeps the first error.
    for (const Json& entry : parsed)
        if (entry.is_object() && entry.contains("change") && entry["change"].is_object())
            keep(entry["change"], CloudSyncJson::textAt(entry, "error"));
    // The entries taken from the former list are not in the table yet, so the next save has to
    // write them.
    m_changed = true;
}

QString CloudFailedChanges::keyOf(const Json& change) {
    return CloudSyncService::recordKey(CloudSyncJson::textAt(change, "table"), CloudSyncJson::textAt(change, "id"));
}

QString CloudFailedChanges::failureText(const QString& table, const QString& id, const QString& op,
                                        const QString& message) {
    return QStringLiteral("Could not apply the cloud change of table=") + table + QStringLiteral(" id=") + id +
           QStringLiteral(" op=") + op + QStringLiteral(": ") + message;
}

// Read straight from the table, since rows set aside are not part of m_entries. A row whose text
// does not parse to an object is passed over.
Json CloudFailedChanges::setAsideEntries() const {
    Json out = Json::array();
    if (!m_state.db().schemaOf(kHeldTable)->exists()) return out;
    for (const SqlRow& row : m_state.db().rawQuery(QStringLiteral("SELECT change_json, error FROM ") + kHeldTable +
                                                   QStringLiteral(" WHERE disposition = ? ORDER BY id"),
                                                   {dispositionName(Disposition::setAside)})) {
        Json change = BoundedJson::parseText(row.at(0).toText());
        if (change.is_object())
            out.push_back({{"change", std::move(change)},
                           {"error", row.at(1).toText().toStdString()},
                           {"disposition", dispositionName(Disposition::setAside).toStdString()}});
    }
    return out;
}

// Relies on every entry having a "change" member, as keep builds them: reading a missing key from
// a const Json is not allowed.
bool CloudFailedChanges::holds(const QString& recordKey) const {
    for (const Json& entry : m_entries)
        if (keyOf(entry["change"]) == recordKey) return true;
    return false;
}

void CloudFailedChanges::drop(const QString& recordKey) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (keyOf((*it)["change"]) == recordKey) {
            it = m_entries.erase(it);
            m_changed = true;
        } else {
            ++it;
        }
    }
}

// Only the five named members are stored. A record already held keeps its place in the list and
// has the new change merged into it, while the new disposition replaces the old one.
void CloudFailedChanges::keep(const Json& change, const QString& error, Disposition disposition) {
    Json kept = Json::object();
    for (const char* name : {"table", "id", "op", "data", "changed_fields"})
        if (const auto it = change.find(name); it != change.end()) kept[name] = *it;
    m_changed = true;
    const QString key = keyOf(kept);
    const std::string named = dispositionName(disposition).toStdString();
    for (Json& entry : m_entries) {
        if (keyOf(entry["change"]) != key) continue;
        entry["change"] = merged(entry["change"], kept);
        // An empty error does not wipe out a known one: "constraint failed" followed by a change
        // kept without an error still shows "constraint failed". A later error that is not empty
        // replaces it.
        if (!error.isEmpty() || CloudSyncJson::textAt(entry, "error").isEmpty()) entry["error"] = error.toStdString();
        entry["disposition"] = named;
        return;
    }
    m_entries.push_back({{"change", std::move(kept)}, {"error", error.toStdString()}, {"disposition", named}});
}

// Gives what has to be applied when a newer change arrives for a held record, including the fields
// still waiting. The list itself is left as it is; a record not held gets `later` back unchanged.
Json CloudFailedChanges::mergedWith(const QString& recordKey, const Json& later) const {
    for (const Json& entry : m_entries)
        if (keyOf(entry["change"]) == recordKey) return merged(entry["change"], later);
    return later;
}

// Folds two changes of one record into one with the effect of both in order. For example, data
// {a:1, b:2} with fields [a], followed by data {b:3} with fields [b], gives data {a:1, b:3} with
// fields [a, b].
Json CloudFailedChanges::merged(const Json& earlier, const Json& later) {
    const auto opOf = [](const Json& change) {
        return CloudSyncJson::has(change, "op") ? CloudSyncJson::textAt(change, "op") : QStringLiteral("upsert");
    };
    // A later delete makes the earlier values pointless, and after an earlier delete the old
    // values must not come back, so in both cases the later change stands alone.
    if (opOf(later) == QLatin1String("delete") || opOf(earlier) == QLatin1String("delete")) return later;
    Json result = later;
    const Json before = earlier.value("data", Json());
    const Json after = later.value("data", Json());
    // Later values win column by column; a nested value is replaced whole, not merged.
    Json data = before.is_object() ? before : Json::object();
    if (after.is_object())
        for (auto it = after.begin(); it != after.end(); ++it) data[it.key()] = it.value();
    result["op"] = "upsert";
    result["data"] = std::move(data);
    // No field list on either side means the whole data counts.
    const Json beforeFields = earlier.value("changed_fields", Json());
    const Json afterFields = later.value("changed_fields", Json());
    if (!beforeFields.is_array() || !afterFields.is_array()) {
        // The null is not an array, so further upserts merged into this change also count as
        // whole, until a delete is involved.
        result["changed_fields"] = nullptr;
        return result;
    }
    Json fields = beforeFields;
    for (const Json& name : afterFields)
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) fields.push_back(name);
    result["changed_fields"] = std::move(fields);
    return result;
}

// The change carries no changed_fields, so the whole row counts, also after merging with a change
// already held for the record.
void CloudFailedChanges::keepRefusedRow(const QString& table, const Json& id, const Json& data,
                                        const QString& message) {
    const Json change{{"table", table.toStdString()}, {"id", id}, {"op", "upsert"}, {"data", data}};
    keep(change, failureText(table, CloudSyncJson::text(id), QStringLiteral("upsert"), message));
}

// `apply` returns nothing when the change went in, which removes the entry, or the refusal that
// keeps it. It must not call back into this object's list, because the loop walks m_entries and
// moves entries out of it.
void CloudFailedChanges::retry(const std::function<std::optional<Refusal>(const Json&)>& apply) {
    Json still = Json::array();
    for (Json& entry : m_entries) {
        const std::optional<Refusal> refusal = apply(entry["change"]);
        if (!refusal) {
            m_changed = true;
            continue;
        }
        const std::string named = dispositionName(refusal->disposition).toStdString();
        // Marked as changed only when the error or disposition differs, so a pass refused in the
        // same way as before costs no rewrite in save.
        if (CloudSyncJson::textAt(entry, "error") != refusal->error || entry.value("disposition", std::string()) != named) {
            entry["error"] = refusal->error.toStdString();
            entry["disposition"] = named;
            m_changed = true;
        }
        still.push_back(std::move(entry));
    }
    m_entries = std::move(still);
}

// Shows the first error that is not empty, with a count from two entries on: errors "", "x" and ""
// give "x (3 changes kept)". With no entries it gives the message about an unreadable former list,
// if there is one.
QString CloudFailedChanges::summary() const {
    if (m_entries.empty()) return m_unreadable;
    QString text;
    for (const Json& entry : m_entries) {
        text = CloudSyncJson::textAt(entry, "error");
        if (!text.isEmpty()) break;
    }
    if (text.isEmpty()) text = QStringLiteral("Cloud changes wait to be applied");
    if (m_entries.size() > 1) text += QStringLiteral(" (%1 changes kept)").arg(m_entries.size());
    return text;
}

// Replaces all active rows with the current list instead of updating single rows. It opens no
// transaction of its own; setAside runs it inside one.
void CloudFailedChanges::save() {
    if (!m_changed) return;
    m_unreadable.clear();
    _ensureTable();
    DbExecutor& db = m_state.db();
    db.rawDelete(QStringLiteral("DELETE FROM ") + kHeldTable + QStringLiteral(" WHERE disposition IN ") +
                     heldActiveList(),
                 {});
    // One time for the whole list: held_at tells when the rows were last written, not when a
    // change was first held.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const Json& entry : m_entries) {
        const Json& change = entry["change"];
        db.rawInsert(QStringLiteral("INSERT INTO ") + kHeldTable +
                         QStringLiteral("(table_name, record_id, change_json, error, disposition, held_at) "
                                        "VALUES(?, ?, ?, ?, ?, ?)"),
                     {CloudSyncJson::textAt(change, "table"), CloudSyncJson::textAt(change, "id"),
                      QString::fromStdString(change.dump()), CloudSyncJson::textAt(entry, "error"),
                      CloudSyncJson::textAt(entry, "disposition"), now});
    }
    // The former list has moved into the table.
    if (m_formerListRead || m_state.read(QString::fromLatin1(kKey)))
        m_state.write(QString::fromLatin1(kKey), QString());
    m_formerListRead = false;
    m_changed = false;
}

// Removes the active rows through save; rows set aside remain in the table.
void CloudFailedChanges::clear() {
    m_entries = Json::array();
    m_changed = true;
    save();
}

// Takes every held change out of further retries and returns how many there were. They are added
// as new rows, without merging into rows set aside earlier for the same record.
int CloudFailedChanges::setAside() {
    const int moved = int(m_entries.size());
    if (moved == 0) return 0;
    for (Json& entry : m_entries) entry["disposition"] = dispositionName(Disposition::setAside).toStdString();
    // Written as set aside first: the save below then removes only the
    // entries still tried, which are none.
    _ensureTable();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // The delete and the inserts belong together: done only in part, a change could be missing
    // from the table.
    withTransaction(m_state.db(), [&] {
        m_state.db().rawDelete(QStringLiteral("DELETE FROM ") + kHeldTable + QStringLiteral(" WHERE disposition IN ") +
                                   heldActiveList(),
                               {});
        for (const Json& entry : m_entries) {
            const Json& change = entry["change"];
            m_state.db().rawInsert(
                QStringLiteral("INSERT INTO ") + kHeldTable +
                    QStringLiteral("(table_name, record_id, change_json, error, disposition, held_at) "
                                   "VALUES(?, ?, ?, ?, ?, ?)"),
                {CloudSyncJson::textAt(change, "table"), CloudSyncJson::textAt(change, "id"),
                 QString::fromStdString(change.dump()), CloudSyncJson::textAt(entry, "error"),
                 dispositionName(Disposition::setAside), now});
        }
        m_entries = Json::array();
        // Without this mark save could return at once and leave the former list in app_meta, from
        // which the same changes would be loaded again as active.
        m_changed = true;
        save();
    });
    return moved;
}
