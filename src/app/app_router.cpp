/*
 * Keeps the current location and passes each navigation through the redirect until it answers
 * none, then stores the result and signals the change.
 */
#include "app/app_router.h"

#include "app/app_log_category.h"

#include <QDebug>

AppRouter::AppRouter(QList<AppRoute> routes, Redirect redirect, QObject* parent)
    : QObject(parent), m_routes(std::move(routes)), m_redirect(std::move(redirect)) {
    navigate(QUrl(QStringLiteral("/")));
}

void AppRouter::go(const QString& location) { navigate(QUrl(location)); }

void AppRouter::refresh() { navigate(m_location); }

const AppRoute* AppRouter::currentRoute() const {
    for (const AppRoute& route : m_routes) {
        if (route.path == m_location.path()) return &route;
    }
    return nullptr;
}

void AppRouter::navigate(QUrl target) {
    m_redirectLimitExceeded = false;
    for (int redirects = 0;; ++redirects) {
        const std::optional<QString> next = m_redirect ? m_redirect(target) : std::nullopt;
        if (!next) break;
        // Checked before the target is replaced: five redirects are followed, and a sixth answer
        // ends the loop at the fifth target.
        if (redirects == kRedirectLimit) {
            qCWarning(lcApp) << "Too many redirects, stopped at" << target.toString();
            m_redirectLimitExceeded = true;
            break;
        }
        target = QUrl(*next);
    }
    // A refresh that lands on the same location ends here without a signal.
    if (target == m_location) return;
    m_location = std::move(target);
    emit locationChanged();
}
