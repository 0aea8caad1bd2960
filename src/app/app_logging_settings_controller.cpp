/*
 * Holds the logging switch as an observable value, seeded from the preferences when constructed
 * and written back to them by setEnabled().
 */
#include "app/app_logging_settings_controller.h"

#include "core/prefs/preference_store.h"

AppLoggingSettingsController::AppLoggingSettingsController(PreferenceStore& prefs, QObject* parent)
    : Observable<bool>(false, parent), m_prefs(prefs) {
    set(AppLoggingSettings::isEnabled(m_prefs));
}

void AppLoggingSettingsController::setEnabled(bool enabled) {
    set(enabled);
    m_prefs.setBool(QString::fromLatin1(AppLoggingSettings::kKey), enabled);
}
