#pragma once

#include "application/security/db_cipher_messages.h"

// The texts the database gate puts into its failures. The page passes a
// localised subclass; this base gives plain English.
class DbGateMessages : public DbCipherMessages {
public:
    // The file to open does not exist.
    virtual QString fileNotFound(const QString& path) const {
        return QStringLiteral("Database file not found: ") + path;
    }
    // The file to open or import holds no byte: it is no database.
    virtual QString emptyDbFile(const QString& path) const {
        return QStringLiteral("The file is empty, it is not a database: ") + path;
    }
    // The file picked for an import is no database.
    virtual QString pickedFileNotDb(const QString& path) const {
        return QStringLiteral("Selected file is not recognized as a SQLite/SQLCipher database: ") + path;
    }
    // The file is a database but has no app_meta table: it was not made by
    // this program.
    virtual QString missingAppMeta(const QString& path) const {
        return QStringLiteral("The file is a SQLite database but not one of this program: it has no app_meta "
                              "table: ") +
               path;
    }
    // The export's target does not end in ".bq".
    virtual QString exportNeedsBq() const { return QStringLiteral("Export file must have the .bq extension"); }
};
