#pragma once

#include "core/state/observable.h"

class PreferenceStore;

// The logging switch as the log writers read it.
class AppLoggingSettings {
public:
    // Reads runtime_logging_enabled at every call (false when absent), so a
    // change of the switch applies from the next log entry on.
    static bool isEnabled(const PreferenceStore& prefs);
};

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
