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

private:
    bool m_enabled = true;
    bool m_active = false;
    bool m_disposed = false;
};
