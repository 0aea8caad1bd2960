// CloudSyncService: the record leases this device holds without a form
// holding them (granted after their form had gone, kept from before the
// program last ended, or left when giving one back failed), given back
// once the server can be reached.
#include "application/cloud/cloud_sync_service.h"

#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_value.h"

namespace {

const QString kKeptLeasesKey = QStringLiteral("cloud_held_leases_v1");

}  // namespace

void CloudSyncService::_loadKeptLeases() {
    if (!m_options.prefs) return;
    const nlohmann::ordered_json all =
        BoundedJson::parseText(m_options.prefs->getString(kKeptLeasesKey).value_or(QString()));
    if (!all.is_object()) return;
    const auto leases = all.find(m_dbPath.toStdString());
    if (leases == all.end() || !leases->is_array()) return;
    for (const auto& entry : *leases) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) continue;
        const QString key = QString::fromStdString(entry[0].get<std::string>());
        if (key.indexOf(QChar(0)) < 0 || m_leases.heldLease(key)) continue;
        m_leases.holdLease(key, QString::fromStdString(entry[1].get<std::string>()));
    }
}

QCoro::Task<int> CloudSyncService::returnLeftLeases() {
    if (m_returningLeases || m_disposed) co_return 0;
    m_returningLeases = true;
    int returned = 0;
    const QList<QPair<QString, QString>> held = m_leases.heldLeases();
    for (const auto& [key, leaseToken] : held) {
        if (m_disposed) break;
        // The form's own lease goes back by the form, after the edit's idle
        // pause.
        if (key == m_formLease) continue;
        const qsizetype nul = key.indexOf(QChar(0));
        if (nul < 0) continue;
        const QString table = key.left(nul);
        const QString id = key.mid(nul + 1);
        try {
            // A change still unsent goes with the lease; the lease goes back
            // after the pass that sends it.
            if (syncLogStore().hasUnsentChange(table, SqlValue(id))) continue;
            co_await unlockRecord(table, SqlValue(id), leaseToken);
            if (!m_leases.heldLease(key)) ++returned;
        } catch (...) {
            // Kept for the next pass: the server could not be told.
        }
    }
    m_returningLeases = false;
    co_return returned;
}
