#pragma once

#include <QObject>

class DbSessionProvider;

// Tells the router to run its redirect again whenever the open database is
// replaced (opened, closed, renamed). The subscription ends with the object.
class RouterRefreshNotifier : public QObject {
    Q_OBJECT
public:
    explicit RouterRefreshNotifier(DbSessionProvider& dbSession, QObject* parent = nullptr);

signals:
    void notify();
};
