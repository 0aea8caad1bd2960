#pragma once

class PreferenceStore;

// The logging switch as the log writers read it. It lives below every layer
// that writes a log (snack bar log, library log, cloud sync log).
class AppLoggingSettings {
public:
    // The preference that holds the switch.
    static const char* const kKey;

    // Reads runtime_logging_enabled at every call (false when absent), so a
    // change of the switch applies from the next log entry on.
    static bool isEnabled(const PreferenceStore& prefs);
};
