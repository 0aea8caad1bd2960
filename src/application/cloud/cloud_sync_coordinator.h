#pragma once

#include <QObject>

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

    // While paused (a long write job holds the connection) no pass starts;
    // pauses nest, each ended by one resume.
    void pause() { ++m_pauseCount; }
    void resume() {
        if (m_pauseCount > 0) --m_pauseCount;
    }
    bool isPaused() const { return m_pauseCount > 0; }

private:
    bool m_enabled = true;
    bool m_active = false;
    bool m_disposed = false;
    int m_pauseCount = 0;
};
