#include "application/db/db_bootstrapper.h"

#include "application/db/last_db_store.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"

#include <QFileInfo>

void DbBootstrapper::saveLastPath(const QString& path) const {
    m_prefs.setString(QString::fromLatin1(LastDbStore::kLastPathKey), path);
}

void DbBootstrapper::validateBrelloquinDb(const QString& path) {
    if (!QFileInfo(path).isFile()) throw AppException(QStringLiteral("DB file does not exist: ") + path);
}

void DbBootstrapper::validateOpenBrelloquinDb(SqliteDb& db) {
    SqliteConnection& connection = *db.connection();
    // An open reads the file as it is; the full check is for copies.
    const QStringList problems = SqliteIntegrityCheck::problems(connection, SqliteIntegrityCheck::Depth::quick);
    if (!problems.isEmpty())
        throw AppException(QStringLiteral("SQLite quick_check failed: ") + problems.join(QStringLiteral("; ")));
    const SqlRows version = connection.query(QStringLiteral("PRAGMA user_version;"));
    const qint64 format =
        version.empty() || version.front().size() == 0 ? 0 : version.front().at(0).toInteger().value_or(0);
    if (format > kSupportedFormat)
        throw AppException(QStringLiteral("DB schema_version=") + QString::number(format) +
                           QStringLiteral(" is newer than supported=") + QString::number(kSupportedFormat));
    // The program's own tables have the shape it gives them: what its
    // writes reach is told by their keys.
    const QStringList misshapen = ProgramTables::misshapen(connection);
    if (!misshapen.isEmpty()) throw AppException(redeclaredTables(misshapen.join(QStringLiteral(", "))));
    // The program's own tables carry no triggers: one from elsewhere would
    // run with every write of the change log and the settings.
    const QStringList triggers = ProgramTables::triggersOn(connection);
    if (!triggers.isEmpty())
        throw AppException(QStringLiteral("DB has triggers on the program's own tables, which it never makes: ") +
                           triggers.join(QStringLiteral(", ")));
}

QString DbBootstrapper::redeclaredTables(const QString& tables) {
    return tr("This database cannot be opened: Brelloquin's own tables are declared in another shape here (%1).")
        .arg(tables);
}
