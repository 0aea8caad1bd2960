#pragma once

#include <QString>

// Where the database library writes its own log lines (such as HMAC
// failures when a file is opened with a wrong key); process-wide.
class DatabaseLibraryLog {
public:
    // With a file: the library's warnings and errors are appended to it.
    // Without one (an empty path): the library logs nothing. False when the
    // library refused the setting.
    static bool route(const QString& logFile);
};
