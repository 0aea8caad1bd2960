#pragma once

#include "core/prefs/app_logging_settings.h"
#include "core/state/observable.h"

class PreferenceStore;

// The app-wide logging switch (appLoggingEnabledProvider). Starts off, then
// takes the stored switch at once; each change replaces the state, then stores.
class AppLoggingSettingsController : public Observable<bool> {
public:
    explicit AppLoggingSettingsController(PreferenceStore& prefs, QObject* parent = nullptr);

    void setEnabled(bool enabled);

private:
    using Observable<bool>::set;

    PreferenceStore& m_prefs;
};
