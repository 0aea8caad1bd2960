#pragma once

#include <QString>

// The user-visible texts of DbCipherService. Pages pass a localised
// subclass; this base gives plain English.
class DbCipherMessages {
public:
    virtual ~DbCipherMessages() = default;

    // A file that is neither an encrypted nor a plaintext database.
    virtual QString invalidDbFile(const QString& path) const {
        return QStringLiteral("File is not recognized as a SQLite/SQLCipher DB: ") + path;
    }
    // The SQLite library in use has no encryption.
    virtual QString sqlCipherUnavailable() const {
        return QStringLiteral(
            "SQLCipher is unavailable in the current app build. Database encryption cannot be completed.");
    }
    // A stored definition of a file being converted is not a single CREATE
    // TABLE, INDEX, VIEW or TRIGGER statement, so the conversion is refused.
    virtual QString unsupportedDefinition(const QString& name) const {
        return QStringLiteral("The database cannot be converted: the definition of \"") + name +
               QStringLiteral("\" is not a single CREATE TABLE, INDEX, VIEW or TRIGGER statement.");
    }
};
