#include "app/router_view.h"

#include "app/app_router.h"

RouterView::RouterView(AppRouter& router, QWidget* parent) : QStackedWidget(parent), m_router(router) {
    setObjectName(QStringLiteral("routerView"));
    connect(&m_router, &AppRouter::locationChanged, this, &RouterView::sync);
    sync();
}

void RouterView::sync() {
    const AppRoute* route = m_router.currentRoute();
    if (m_page && route == m_route) return;
    m_route = route;
    if (m_page) {
        // Deleted once control is back in the event loop: the page may be
        // the one whose own handler (a click, a key press) navigated.
        removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = route ? route->build() : new QWidget;
    if (!route) m_page->setObjectName(QStringLiteral("unmatchedRoutePage"));
    addWidget(m_page);
    setCurrentWidget(m_page);
}
