/*
 * Holds the builder mode flag as observable state and mirrors it to the preferences under one key,
 * starting from false whatever was stored.
 */
#include "app/builder_settings_controller.h"

#include "core/prefs/preference_store.h"

namespace {
const QString kBuilderEnabledKey = QStringLiteral("builder_enabled");
}

BuilderSettingsController::BuilderSettingsController(PreferenceStore& prefs, QObject* parent)
    : Observable<bool>(false, parent), m_prefs(prefs) {
    m_prefs.setBool(kBuilderEnabledKey, false);
}

void BuilderSettingsController::setEnabled(bool enabled) {
    set(enabled);
    m_prefs.setBool(kBuilderEnabledKey, enabled);
}
