#pragma once

#include <QString>
#include <QStringList>

class SqliteConnection;

// The tables of the program itself in a database file (TableRoles::Program):
// they hold no records of the user's entities, and SQL stored in a file may
// never write them. Names compare without regard to ASCII case, as SQLite
// compares them.
class ProgramTables {
public:
    static bool contains(const char* tableName);
    static bool contains(const QString& tableName);
    // The triggers of the file on the program's own tables, each as
    // "trigger on table", by trigger name. The program makes none: one
    // there came with the file, and would run with the program's own
    // writes (the change log, settings) past every check of stored SQL.
    static QStringList triggersOn(SqliteConnection& connection);
    // The names of the file's triggers on any other table (the user's own).
    // No connection of the program runs them (SqliteConnection::openHandle);
    // the file keeps them as stored text.
    static QStringList userTriggers(SqliteConnection& connection);
    // The program's tables in the file that are not of the shape the
    // program makes them, by name: a view or virtual table in place of one,
    // a table without rowid, or a table that declares another key than the
    // program's (the rowid alias "id", or app_meta's "key" and the entity
    // key of meta_entity and view_preset_active; a table with no declared
    // key is keyed by rowid and passes). Such a file was made elsewhere:
    // the program's checks of what a write reaches rely on these shapes.
    static QStringList misshapen(SqliteConnection& connection);
};
