#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppRouter;
class CloudSyncSession;
class DbSessionProvider;

// Shows its child unchanged and keeps the open database's sync coordinator
// active only while the app is in the foreground and the entity browser's
// route "/entities" is shown. It attaches the sync session of each database
// published (made on first use) and deactivates the old one first; it never
// closes a session (closing the database does).
class CloudSyncBinding : public QWidget {
    Q_OBJECT
public:
    static constexpr char kEntitiesPath[] = "/entities";

    // The router and the provider must outlive the binding; the child
    // becomes the binding's.
    CloudSyncBinding(AppRouter& router, DbSessionProvider& sessions, QWidget* child, QWidget* parent = nullptr);
    ~CloudSyncBinding() override;

    // Follows another router from now on.
    void setRouter(AppRouter& router);
    // The app's lifecycle state as the platform reports it; the binding
    // follows QGuiApplication::applicationStateChanged through this.
    void setApplicationState(Qt::ApplicationState state);

    // The session attached, or null.
    std::shared_ptr<CloudSyncSession> attachedSession() const { return m_attached.lock(); }
    // Whether the attached coordinator was last told to be active.
    bool wantsActive() const;

private:
    void onSessionChanged();
    void updateActivity();
    void followRouter(AppRouter& router);

    AppRouter* m_router;
    DbSessionProvider& m_sessions;
    QMetaObject::Connection m_routerConnection;
    std::weak_ptr<CloudSyncSession> m_attached;
    // None until the platform reports a state.
    std::optional<Qt::ApplicationState> m_lifecycle;
};
