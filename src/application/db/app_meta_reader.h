#pragma once

#include <QHash>
#include <QString>

class DbSession;

// Reads the app_meta facts of a session's database for display.
class AppMetaReader {
public:
    // Every key of app_meta with its value (a NULL value as an empty text),
    // over the session's main connection. A failing read (a database
    // without app_meta) gives no entries.
    static QHash<QString, QString> readAll(const DbSession& session);
};
