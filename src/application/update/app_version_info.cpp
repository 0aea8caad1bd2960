/*
 * Turns the build configuration's version and build number constants into texts.
 */
#include "application/update/app_version_info.h"

#include "build_config.h"

AppVersionInfo AppVersionInfo::fromBuild() {
    return {QString::fromLatin1(build_config::kAppVersion), QString::fromLatin1(build_config::kAppBuildNumber)};
}
