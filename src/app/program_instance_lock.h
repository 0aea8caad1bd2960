#pragma once

#include <QString>

#include <memory>

class PreferenceStore;
class QLockFile;

// One running program per set of preferences. Two copies of the program on
// the same preferences would open the same databases and sync them as the
// same device, each with its own idea of what was sent; so a second start
// does not start the app at all: it says that the program is already
// running and ends.
//
// The lock is a file beside the preferences' file ("<file>.running",
// naming this process), held for as long as this object lives; a copy that
// was killed leaves it, and the next start takes it over once its process
// has ended. A store without a file (a test's) is never locked.
class ProgramInstanceLock {
public:
    // Tries to take the lock of the preferences in `prefsFile`.
    explicit ProgramInstanceLock(const QString& prefsFile);
    ~ProgramInstanceLock();
    ProgramInstanceLock(const ProgramInstanceLock&) = delete;
    ProgramInstanceLock& operator=(const ProgramInstanceLock&) = delete;

    // False when another running copy holds the preferences.
    bool held() const { return m_held; }

    // The message of a refused second start, in the language the stored
    // setting chooses on this device.
    static QString alreadyRunningTitle();
    static QString alreadyRunningText(PreferenceStore& prefs);

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = true;
};
