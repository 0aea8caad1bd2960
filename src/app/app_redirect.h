#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The app's top-level redirect, evaluated for every navigation and after
// every change of the open database. Rules, first match wins:
//   1. no open database, the path is neither /db nor /templates, and the
//      location is not the creation request /builder?create_db=1 -> /db;
//   2. an open database, the path is /db and mode is not "pick" -> /entities;
//   3. /builder or a path below it while builder mode is off -> /entities;
//   4. otherwise none (stay).
std::optional<QString> appRedirect(const QUrl& location, bool hasDbSession, bool builderEnabled);

// True for "/builder" and paths beginning with "/builder/".
bool isBuilderPath(const QString& path);
