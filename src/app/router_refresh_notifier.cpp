/*
 * Forwards each change of the session provider, signal to signal, as notify().
 */
#include "app/router_refresh_notifier.h"

#include "application/db/db_session_provider.h"

RouterRefreshNotifier::RouterRefreshNotifier(DbSessionProvider& dbSession, QObject* parent) : QObject(parent) {
    connect(&dbSession, &ObservableBase::changed, this, &RouterRefreshNotifier::notify);
}
