/*
 * Decides from its arguments alone whether a location must be left for another; the caller applies
 * the answer and asks again.
 */
#include "app/app_redirect.h"

#include <QUrlQuery>

bool isBuilderPath(const QString& path) {
    // The slash in the prefix keeps a path such as /builders out.
    return path == QLatin1String("/builder") || path.startsWith(QLatin1String("/builder/"));
}

std::optional<QString> appRedirect(const QUrl& location, bool hasDbSession, bool builderEnabled) {
    const QString path = location.path();
    const QUrlQuery query(location);
    const bool creationRequest =
        path == QLatin1String("/builder") && query.queryItemValue(QStringLiteral("create_db")) == QLatin1String("1");
    const bool pickRequest = query.queryItemValue(QStringLiteral("mode")) == QLatin1String("pick");

    if (!hasDbSession && path != QLatin1String("/db") && path != QLatin1String("/templates") && !creationRequest) {
        return QStringLiteral("/db");
    }
    if (hasDbSession && path == QLatin1String("/db") && !pickRequest) return QStringLiteral("/entities");
    // A creation request without a database also ends here when builder mode is off: /entities
    // first, then /db on the next pass.
    if (isBuilderPath(path) && !builderEnabled) return QStringLiteral("/entities");
    return std::nullopt;
}
