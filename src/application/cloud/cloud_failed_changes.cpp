#include "application/cloud/cloud_failed_changes.h"

#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "core/utils/bounded_json.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

CloudFailedChanges::CloudFailedChanges(CloudSyncStateStore& state) : m_state(state) {
    const std::optional<QString> text = m_state.read(QString::fromLatin1(kKey));
    if (!text || text->trimmed().isEmpty()) return;
    Json parsed = BoundedJson::parseText(*text);
    if (parsed.is_discarded()) {
        // Shown in the sync state until a pass keeps changes of its own.
        m_unreadable = QStringLiteral("The kept cloud changes cannot be read (") +
                       BoundedJson::refusal(text->toUtf8()) + QLatin1Char(')');
        return;
    }
    if (!parsed.is_array()) return;
    // A list stored before changes were merged may hold several of one
    // record (the failing one first, then those that waited behind it):
    // they are folded into one, which keeps the first error.
    for (const Json& entry : parsed)
        if (entry.is_object() && entry.contains("change") && entry["change"].is_object())
            keep(entry["change"], CloudSyncJson::textAt(entry, "error"));
    m_changed = false;
}

QString CloudFailedChanges::keyOf(const Json& change) {
    return CloudSyncService::recordKey(CloudSyncJson::textAt(change, "table"), CloudSyncJson::textAt(change, "id"));
}

QString CloudFailedChanges::failureText(const QString& table, const QString& id, const QString& op,
                                        const QString& message) {
    return QStringLiteral("Could not apply the cloud change of table=") + table + QStringLiteral(" id=") + id +
           QStringLiteral(" op=") + op + QStringLiteral(": ") + message;
}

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

void CloudFailedChanges::keep(const Json& change, const QString& error) {
    Json kept = Json::object();
    for (const char* name : {"table", "id", "op", "data", "changed_fields"})
        if (const auto it = change.find(name); it != change.end()) kept[name] = *it;
    m_changed = true;
    const QString key = keyOf(kept);
    for (Json& entry : m_entries) {
        if (keyOf(entry["change"]) != key) continue;
        entry["change"] = merged(entry["change"], kept);
        if (!error.isEmpty() || CloudSyncJson::textAt(entry, "error").isEmpty()) entry["error"] = error.toStdString();
        return;
    }
    m_entries.push_back({{"change", std::move(kept)}, {"error", error.toStdString()}});
}

Json CloudFailedChanges::mergedWith(const QString& recordKey, const Json& later) const {
    for (const Json& entry : m_entries)
        if (keyOf(entry["change"]) == recordKey) return merged(entry["change"], later);
    return later;
}

Json CloudFailedChanges::merged(const Json& earlier, const Json& later) {
    const auto opOf = [](const Json& change) {
        return CloudSyncJson::has(change, "op") ? CloudSyncJson::textAt(change, "op") : QStringLiteral("upsert");
    };
    if (opOf(later) == QLatin1String("delete") || opOf(earlier) == QLatin1String("delete")) return later;
    Json result = later;
    const Json before = earlier.value("data", Json());
    const Json after = later.value("data", Json());
    Json data = before.is_object() ? before : Json::object();
    if (after.is_object())
        for (auto it = after.begin(); it != after.end(); ++it) data[it.key()] = it.value();
    result["op"] = "upsert";
    result["data"] = std::move(data);
    // No field list on either side means the whole data counts.
    const Json beforeFields = earlier.value("changed_fields", Json());
    const Json afterFields = later.value("changed_fields", Json());
    if (!beforeFields.is_array() || !afterFields.is_array()) {
        result["changed_fields"] = nullptr;
        return result;
    }
    Json fields = beforeFields;
    for (const Json& name : afterFields)
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) fields.push_back(name);
    result["changed_fields"] = std::move(fields);
    return result;
}

void CloudFailedChanges::keepRefusedRow(const QString& table, const Json& id, const Json& data,
                                        const QString& message) {
    const Json change{{"table", table.toStdString()}, {"id", id}, {"op", "upsert"}, {"data", data}};
    keep(change, failureText(table, CloudSyncJson::text(id), QStringLiteral("upsert"), message));
}

void CloudFailedChanges::retry(const std::function<QString(const Json&)>& apply) {
    Json still = Json::array();
    for (Json& entry : m_entries) {
        const QString error = apply(entry["change"]);
        if (error.isEmpty()) {
            m_changed = true;
            continue;
        }
        if (CloudSyncJson::textAt(entry, "error") != error) {
            entry["error"] = error.toStdString();
            m_changed = true;
        }
        still.push_back(std::move(entry));
    }
    m_entries = std::move(still);
}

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

void CloudFailedChanges::save() {
    if (!m_changed) return;
    m_unreadable.clear();
    m_state.write(QString::fromLatin1(kKey), m_entries.empty() ? QString() : QString::fromStdString(m_entries.dump()));
    m_changed = false;
}

void CloudFailedChanges::clear() {
    m_entries = Json::array();
    m_changed = true;
    save();
}

int CloudFailedChanges::setAside() {
    const int moved = int(m_entries.size());
    if (moved == 0) return 0;
    const QString key = QString::fromLatin1(kSetAsideKey);
    Json aside = Json::array();
    if (const std::optional<QString> stored = m_state.read(key); stored && !stored->trimmed().isEmpty()) {
        Json parsed = BoundedJson::parseText(*stored);
        if (parsed.is_array()) aside = std::move(parsed);
    }
    for (Json& entry : m_entries) aside.push_back(std::move(entry));
    m_state.write(key, QString::fromStdString(aside.dump()));
    clear();
    return moved;
}
