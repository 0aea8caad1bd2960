#pragma once

#include "application/cloud/cloud_sync_update.h"

#include <QObject>

#include <optional>

// Schedules the sync passes of one open database while it is active. Lives as
// long as the database's cloud sync session.
class CloudSyncCoordinator : public QObject {
    Q_OBJECT
public:
    explicit CloudSyncCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    bool isEnabled() const { return m_enabled; }
    bool isActive() const { return m_active; }
    bool isDisposed() const { return m_disposed; }

    // Switches sync off for good (unless disposed or already off).
    void setEnabled(bool enabled);
    void setActive(bool active);
    // Stops everything: no pass starts afterwards.
    void dispose();

    // The last update sent on `updates`; none before the first.
    const std::optional<CloudSyncUpdate>& lastUpdate() const { return m_lastUpdate; }
    // Keeps `update` as the last one and sends it on `updates`. Called after
    // each sync pass that changed something.
    void publishUpdate(const CloudSyncUpdate& update);

    // While paused (a long write job holds the connection) no pass starts;
    // pauses nest, each ended by one resume.
    void pause() { ++m_pauseCount; }
    void resume() {
        if (m_pauseCount > 0) --m_pauseCount;
    }
    bool isPaused() const { return m_pauseCount > 0; }

signals:
    // One event after each sync pass that changed something.
    void updates(const CloudSyncUpdate& update);

private:
    std::optional<CloudSyncUpdate> m_lastUpdate;
    bool m_enabled = true;
    bool m_active = false;
    bool m_disposed = false;
    int m_pauseCount = 0;
};
