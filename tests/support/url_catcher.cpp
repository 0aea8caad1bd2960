/*
 * Records URLs opened through Qt, unregistering its handlers before it dies.
 */
#include "support/url_catcher.h"

#include <QDesktopServices>

UrlCatcher::UrlCatcher(QStringList schemes) : m_schemes(std::move(schemes)) {
    // Qt looks the slot up by this name at run time.
    for (const QString& scheme : m_schemes) QDesktopServices::setUrlHandler(scheme, this, "handle");
}

UrlCatcher::~UrlCatcher() {
    for (const QString& scheme : m_schemes) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::handle(const QUrl& url) { urls.append(url); }
