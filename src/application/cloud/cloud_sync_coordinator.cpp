#include "application/cloud/cloud_sync_coordinator.h"

void CloudSyncCoordinator::setEnabled(bool enabled) {
    if (m_disposed || (!enabled && !m_enabled)) return;
    m_enabled = enabled;
}

void CloudSyncCoordinator::setActive(bool active) {
    if (m_disposed) return;
    m_active = active;
}

void CloudSyncCoordinator::dispose() {
    m_disposed = true;
    m_active = false;
}

void CloudSyncCoordinator::publishUpdate(const CloudSyncUpdate& update) {
    m_lastUpdate = update;
    emit updates(update);
}
