#pragma once

#include <QStringList>

class SqliteConnection;

// Whether the metadata of a database file matches its tables: every entity's
// table exists and has a column for every field that is not a formula. Run
// before a database is uploaded, after a template is installed and after a
// cloud database is downloaded; each caller words its own message around
// the list.
class MetaConsistencyCheck {
public:
    // The errors in the order found: first the missing tables in the order
    // of the meta_entity rows, then the missing columns in the order of the
    // meta_field rows, with no limit. Without meta_entity (or meta_field)
    // the one error "meta_entity is missing" ("meta_field is missing").
    // English texts in every language. Statements run directly on the
    // connection, inside whatever transaction it holds.
    static QStringList collectMetaConsistencyErrors(SqliteConnection& connection);

    static bool tableExists(SqliteConnection& connection, const QString& name);
};
