#pragma once

#include <QUrl>

// Opens the app's outside links: web pages and mail. Only https addresses
// and mailto: links are opened, so an address taken from a feed or a stored
// setting can never start a program or open a local file.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // True when the link was handed on; false for a refused scheme or when
    // the platform could not open it.
    virtual bool open(const QUrl& url) = 0;

    // Whether the app opens links of this kind at all: a valid https address
    // with a host, or a mailto: link.
    static bool isAllowed(const QUrl& url);

    // The app's opener (DesktopLinkOpener).
    static LinkOpener& app();
};

// The opener over QDesktopServices::openUrl (which URL handlers registered
// with QDesktopServices::setUrlHandler receive).
class DesktopLinkOpener : public LinkOpener {
public:
    bool open(const QUrl& url) override;
};
