#pragma once

#include <QString>

// The installed version and build number as texts, as the platform reports
// them for the running program.
struct AppVersionInfo {
    QString version;
    QString buildNumber;

    // This build's version and build number.
    static AppVersionInfo fromBuild();
};
