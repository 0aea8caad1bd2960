/*
 * Checks a link's scheme against a short list before the desktop gets it.
 */
#include "presentation/utils/link_opener.h"

#include <QDesktopServices>

bool LinkOpener::isAllowed(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // An https address also needs a host; mailto: links have none to check.
    if (scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("mailto");
}

LinkOpener& LinkOpener::app() {
    static DesktopLinkOpener opener;
    return opener;
}

bool DesktopLinkOpener::open(const QUrl& url) {
    if (!isAllowed(url)) return false;
    return QDesktopServices::openUrl(url);
}
