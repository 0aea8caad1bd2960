/*
 * Decides when the open database may sync. Changes of route, application state and database all
 * end in updateActivity, which recomputes the answer from current values and passes it to the
 * attached session's coordinator. The session is held weakly, so the binding never keeps it alive,
 * and each use locks it first.
 */
#include "app/cloud_sync_binding.h"

#include "app/app_router.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_session_provider.h"

#include <QGuiApplication>
#include <QVBoxLayout>

CloudSyncBinding::CloudSyncBinding(AppRouter& router, DbSessionProvider& sessions, QWidget* child, QWidget* parent)
    : QWidget(parent), m_router(&router), m_sessions(sessions) {
    setObjectName(QStringLiteral("cloudSyncBinding"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child ? child : new QWidget(this));
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &CloudSyncBinding::setApplicationState);
    followRouter(router);
    connect(&m_sessions, &ObservableBase::changed, this, &CloudSyncBinding::onSessionChanged);
    // The signal reports later changes only; this call attaches a database that is already open.
    onSessionChanged();
}

CloudSyncBinding::~CloudSyncBinding() {
    disconnect(m_routerConnection);
    // The session may outlive this widget, and nothing here would switch its coordinator off
    // afterwards.
    if (auto attached = m_attached.lock()) attached->coordinator().setActive(false);
}

void CloudSyncBinding::setRouter(AppRouter& router) {
    if (&router == m_router) return;
    followRouter(router);
    updateActivity();
}

void CloudSyncBinding::setApplicationState(Qt::ApplicationState state) {
    m_lifecycle = state;
    updateActivity();
}

bool CloudSyncBinding::wantsActive() const {
    auto attached = m_attached.lock();
    return attached && attached->coordinator().isActive();
}

void CloudSyncBinding::followRouter(AppRouter& router) {
    // On the first call the connection is still empty and disconnecting it does nothing.
    disconnect(m_routerConnection);
    m_router = &router;
    m_routerConnection = connect(m_router, &AppRouter::locationChanged, this, &CloudSyncBinding::updateActivity);
}

void CloudSyncBinding::onSessionChanged() {
    const std::shared_ptr<const DbSession>& open = m_sessions.value();
    // Without an open database this is null, which detaches the old session below.
    std::shared_ptr<CloudSyncSession> next = open && open->db() ? open->cloudSync() : nullptr;
    std::shared_ptr<CloudSyncSession> current = m_attached.lock();
    // When the same session is published again, it is neither switched off nor attached anew.
    if (next != current) {
        // The old database stops syncing before the new one may start.
        if (current) current->coordinator().setActive(false);
        m_attached = next;
    }
    updateActivity();
}

void CloudSyncBinding::updateActivity() {
    auto attached = m_attached.lock();
    if (!attached) return;
    // Hidden and suspended count as background; a state not reported yet,
    // active and inactive (a dialog of another app in front) as foreground.
    const bool foreground = !m_lifecycle || *m_lifecycle == Qt::ApplicationActive ||
                            *m_lifecycle == Qt::ApplicationInactive;
    // The whole path must match: "/entities" counts, while "/entities/7" does not.
    const bool onEntities = m_router->location().path() == QLatin1String(kEntitiesPath);
    attached->coordinator().setActive(foreground && onEntities);
}
