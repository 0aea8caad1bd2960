#include "application/cloud/cloud_failed_changes.h"

#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "core/utils/bounded_json.h"

#include <QSet>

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
    for (Json& entry : parsed)
        if (entry.is_object() && entry.contains("change") && entry["change"].is_object())
            m_entries.push_back(std::move(entry));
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
    m_entries.push_back({{"change", std::move(kept)}, {"error", error.toStdString()}});
    m_changed = true;
}

void CloudFailedChanges::keepRefusedRow(const QString& table, const Json& id, const Json& data,
                                        const QString& message) {
    const Json change{{"table", table.toStdString()}, {"id", id}, {"op", "upsert"}, {"data", data}};
    keep(change, failureText(table, CloudSyncJson::text(id), QStringLiteral("upsert"), message));
}

void CloudFailedChanges::retry(const std::function<QString(const Json&)>& apply) {
    Json still = Json::array();
    QSet<QString> waiting;
    for (Json& entry : m_entries) {
        const QString key = keyOf(entry["change"]);
        if (waiting.contains(key)) {
            if (!CloudSyncJson::textAt(entry, "error").isEmpty()) {
                entry["error"] = "";
                m_changed = true;
            }
            still.push_back(std::move(entry));
            continue;
        }
        const QString error = apply(entry["change"]);
        if (error.isEmpty()) {
            m_changed = true;
            continue;
        }
        if (CloudSyncJson::textAt(entry, "error") != error) {
            entry["error"] = error.toStdString();
            m_changed = true;
        }
        waiting.insert(key);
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
