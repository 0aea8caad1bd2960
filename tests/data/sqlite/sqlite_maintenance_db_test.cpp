/*
 * Checks that a maintenance connection can copy one SQLite file into another and that it holds to
 * its limits on writing and attaching. The fixture builds an unencrypted source straight through
 * the library, and the tests attach it as src beside a target called dst. The first test exports,
 * closes the maintenance object and then reads both files again without it. The second provokes a
 * refused write and a refused attach on one object.
 */
#include "data/sqlite/sqlite_maintenance_db.h"

#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"
#include "support/temp_dir_fixture.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class SqliteMaintenanceDbTest : public TempDirTest {
protected:
    // A plaintext file made straight through the library, with one table.
    QString plaintextSource(const QString& name) {
        const QString file = path(name);
        sqlite3* raw = nullptr;
        // SQLITE_OPEN_URI is not passed, so a '?' or '%25' in the name stays part of the path.
        sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        SqliteConnection db(raw);
        db.execute(
            QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT);"
                           "CREATE UNIQUE INDEX items_title ON items (title);"
                           "CREATE VIEW item_titles AS SELECT title FROM items;"
                           "INSERT INTO items (title) VALUES ('a'), ('b');"));
        return file;
    }

    // Gives an empty array when the file cannot be opened, the same result as for an empty file.
    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(SqliteMaintenanceDbTest, ExportsAPlaintextFileIntoANewEncryptedOneWhateverItsName) {
    // Characters with a meaning in a URI must reach the file system as they are.
    const char* names[] = {"plain.db", "what?mode=rw#x %25.db", "Пример файла.db"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString source = plaintextSource(QString::fromUtf8(name));
        const QByteArray sourceBefore = bytesOf(source);
        // The target's name keeps the source's special characters, so both attached paths are put
        // to the test.
        const QString target = source + QStringLiteral(".bq");
        {
            SqliteMaintenanceDb maintenance;
            maintenance.attach(QStringLiteral("src"), source, SqliteMaintenanceDb::Access::readOnly, std::nullopt);
            maintenance.attach(QStringLiteral("dst"), target, SqliteMaintenanceDb::Access::readWrite,
                               applicationDbKey());
            maintenance.exportInto(QStringLiteral("dst"), QStringLiteral("src"));
            // The check names dst, so it looks at the new copy rather than the source; an empty
            // list means no problems were found.
            EXPECT_EQ(SqliteIntegrityCheck::problems(maintenance.connection(), SqliteIntegrityCheck::Depth::full,
                                                     QStringLiteral("dst")),
                      QStringList());
            maintenance.close();
        }
        EXPECT_EQ(bytesOf(source), sourceBefore);

        const auto copy = SqliteDb::openEncrypted(target, true);
        // Needs the view as well as the table's rows in the copy: 'a' and 'b' come back joined as
        // "a,b".
        const SqlRows rows =
            copy->connection()->query(QStringLiteral("SELECT group_concat(title, ',') FROM item_titles;"));
        EXPECT_EQ(rows.at(0).at(0), SqlValue("a,b"));
        const SqlRows indexes = copy->connection()->query(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'items_title';"));
        EXPECT_EQ(indexes.at(0).at(0), SqlValue(1));
    }
}

TEST_F(SqliteMaintenanceDbTest, ReadOnlyFileRefusesWritesAndAThirdFileIsRefused) {
    const QString source = plaintextSource(QStringLiteral("source.db"));
    SqliteMaintenanceDb maintenance;
    maintenance.attach(QStringLiteral("src"), source, SqliteMaintenanceDb::Access::readOnly, std::nullopt);
    EXPECT_THROW(maintenance.connection().execute(QStringLiteral("INSERT INTO src.items (title) VALUES ('c');")),
                 AppException);
    maintenance.attach(QStringLiteral("dst"), path(QStringLiteral("target.db")), SqliteMaintenanceDb::Access::readWrite,
                       std::nullopt);
    try {
        // src and dst are both still attached here, which makes this one the third.
        maintenance.attach(QStringLiteral("third"), path(QStringLiteral("third.db")),
                           SqliteMaintenanceDb::Access::readWrite, std::nullopt);
        FAIL() << "a third file was attached";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("too many attached databases"))) << qPrintable(e.message());
    }
    // Attaching with readWrite can create a missing file, as the export test relies on for its
    // target, so the refusal has to come before that happens.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("third.db"))));
}
