#pragma once

#include "application/update/app_version_info.h"

#include <QString>

#include <functional>

class AppState;
class LinkOpener;

// What the settings dialog works with: the app-wide state (providers and
// controllers), the router and the outside world.
struct SettingsEnvironment {
    AppState* state = nullptr;
    // Goes to a route ("/builder", "/entities").
    std::function<void(const QString& location)> navigate;
    // Whether the app's current theme is dark; the dialog's palette decides
    // when empty.
    std::function<bool()> appThemeIsDark;
    // Links and mail; LinkOpener::app() when null.
    LinkOpener* links = nullptr;
    // The version and build the title and the support mail show; the
    // build's own when empty.
    std::function<AppVersionInfo()> versionInfo;
};
