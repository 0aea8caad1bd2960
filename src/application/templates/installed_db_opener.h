#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class DbSessionProvider;

// Publishes a database file made from a template as the open database.
class InstalledDbOpener {
public:
    // Opens the file at `path` and publishes it as the open database under
    // `name` (its file name when blank): the new connection is opened before
    // the previous session is closed, so a failure leaves the previous one
    // published. What the user has open over the previous one is left
    // before it closes (DbSessionProvider::leaveOpenWork); false, with the
    // new file not opened, when the user keeps it.
    static QCoro::Task<bool> open(DbSessionProvider* sessions, QString path, QString name);
};
