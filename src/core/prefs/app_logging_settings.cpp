/*
 * Reads the logging switch from the preference store, where an absent or unrecognised value means
 * off.
 */
#include "core/prefs/app_logging_settings.h"

#include "core/prefs/preference_store.h"

const char* const AppLoggingSettings::kKey = "runtime_logging_enabled";

bool AppLoggingSettings::isEnabled(const PreferenceStore& prefs) {
    return prefs.getBool(QString::fromLatin1(kKey)).value_or(false);
}
