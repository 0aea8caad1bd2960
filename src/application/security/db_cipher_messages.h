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
    // A rollback journal of a write that did not end lies beside the file:
    // it was copied, or its writer stopped, while it was being written.
    virtual QString unfinishedJournal(const QString& path) const {
        return QStringLiteral("The file was copied while it was being written: the journal of an unfinished write "
                              "lies beside it. Close the program that writes the database, copy the file again "
                              "and open the new copy: ") +
               path;
    }
    // Something that is not a rollback journal lies beside the file as its
    // "-journal".
    virtual QString damagedJournal(const QString& path) const {
        return QStringLiteral("A damaged journal lies beside the database file (its \"-journal\" file is not a "
                              "SQLite journal): the file may have been copied while it was being written. Copy it "
                              "again from its source, or move the \"-journal\" file away if it does not belong to "
                              "this database: ") +
               path;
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
