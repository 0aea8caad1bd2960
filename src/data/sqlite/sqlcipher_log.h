#pragma once

#include <QString>

// Where SQLCipher writes its own log lines (such as HMAC failures when a
// file is opened with a wrong key). Left alone, the library prints them to
// stderr. The setting is process-wide.
class SqlCipherLog {
public:
    // With a file: the library's warnings and errors are appended to it (the
    // application's log while logging is on). Without one (an empty path):
    // the library logs nothing. False when SQLCipher refused the setting.
    static bool route(const QString& logFile);
};
