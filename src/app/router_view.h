#pragma once

#include <QStackedWidget>

#include <QPointer>

class AppRouter;
struct AppRoute;

// Shows the page of the router's current route. The page is made by the
// route's factory when the route becomes current and, when another route
// replaces it, hidden at once and deleted back in the event loop; a change of the query alone keeps the page (pages
// read the location themselves). A location that matches no route shows an empty page.
class RouterView : public QStackedWidget {
    Q_OBJECT
public:
    // The router must outlive the view.
    explicit RouterView(AppRouter& router, QWidget* parent = nullptr);

    // The page shown, or null while no route matches.
    QWidget* page() const { return m_route ? m_page.data() : nullptr; }

private:
    void sync();

    AppRouter& m_router;
    const AppRoute* m_route = nullptr;
    QPointer<QWidget> m_page;
};
