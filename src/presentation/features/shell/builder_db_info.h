#pragma once

#include <QCoreApplication>
#include <QString>

class DbSession;

// The facts about the open database that the top bar shows over its title
// on builder screens: "Database" and "File", then one line for each
// identity, schema and template key of app_meta that holds a value.
class BuilderDbInfo {
    Q_DECLARE_TR_FUNCTIONS(BuilderDbInfo)
public:
    // The facts as lines joined by "\n". A failing read of app_meta (a
    // database without it) leaves only the database and file lines.
    static QString read(const DbSession& session, const QString& title);
};
