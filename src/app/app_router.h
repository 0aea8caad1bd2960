#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// One screen of the app, addressed by its path. Its page is made anew by
// the factory whenever the route becomes current.
struct AppRoute {
    QString path;
    std::function<QWidget*()> build;
};

// The app's router: the current location (path and query), the routes and a
// redirect hook. Every navigation and every refresh runs the redirect on the
// location it is about to take; a redirect target is itself redirected, at
// most kRedirectLimit times in a row.
class AppRouter : public QObject {
    Q_OBJECT
public:
    // The target to go to instead of the location, or none to stay there.
    using Redirect = std::function<std::optional<QString>(const QUrl& location)>;

    static constexpr int kRedirectLimit = 5;

    // Starts at "/" (redirected at once). The redirect is run from here on,
    // so what it reads must already exist.
    AppRouter(QList<AppRoute> routes, Redirect redirect, QObject* parent = nullptr);

    // Navigates to a location such as "/db?mode=pick".
    void go(const QString& location);
    // Runs the redirect again for the current location.
    void refresh();

    const QUrl& location() const { return m_location; }
    // The route whose path the location has, or none.
    const AppRoute* currentRoute() const;
    // Set when the last navigation ended in more redirects than the limit;
    // the location is then the last target reached.
    bool redirectLimitExceeded() const { return m_redirectLimitExceeded; }

signals:
    // Emitted after the location changed (not when it stays the same).
    void locationChanged();

private:
    void navigate(QUrl target);

    QList<AppRoute> m_routes;
    Redirect m_redirect;
    QUrl m_location;
    bool m_redirectLimitExceeded = false;
};
