#pragma once

#include <QStringList>

class SqliteDb;

// The link between a local database file and a cloud database, kept in the
// file's app_meta.
class CloudLocalBinding {
public:
    // Every app_meta key of the link and its sync state, in the order they
    // are deleted.
    static const QStringList& linkKeys();

    // Creates app_meta when missing and deletes every link key from it;
    // other keys stay. Opens no transaction of its own.
    static void detach(SqliteDb& db);
};
