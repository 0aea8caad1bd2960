#pragma once

#include <QString>

// The application's own folder for working files inside the platform's
// temporary folder: "brelloquin-<user id>", created when missing, readable
// and writable by its owner only. A folder of that name that is a link,
// belongs to another user or cannot be restricted is refused with an
// AppException rather than written into.
class PrivateTemporaryFolder {
public:
    static QString path();
    // Where path() is, without making or checking it.
    static QString location();
    // Restricts an existing file to its owner (read and write); false when
    // the permissions could not be set.
    static bool restrictFile(const QString& filePath);
};
