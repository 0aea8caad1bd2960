/*
 * Reads and changes the stored logging switch. The static read and the controller share one key,
 * so a value saved through the controller is what later reads return.
 */
#include "app/app_logging_settings.h"

#include "core/prefs/preference_store.h"

namespace {
const QString kLoggingKey = QStringLiteral("runtime_logging_enabled");
}

bool AppLoggingSettings::isEnabled(const PreferenceStore& prefs) { return prefs.getBool(kLoggingKey).value_or(false); }

AppLoggingSettingsController::AppLoggingSettingsController(PreferenceStore& prefs, QObject* parent)
    : Observable<bool>(false, parent), m_prefs(prefs) {
    set(AppLoggingSettings::isEnabled(m_prefs));
}

void AppLoggingSettingsController::setEnabled(bool enabled) {
    set(enabled);
    m_prefs.setBool(kLoggingKey, enabled);
}
