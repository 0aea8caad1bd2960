/*
 * Makes, damages, describes and reads database files for the cipher tests, going through SQLite
 * and Qt directly and not through the service under test. The sample writer fills a database with
 * content that is easy to lose in a copy, and the dump turns any database into lines of text, so
 * two databases are equal when their lists are. File states and folder listings do the same for
 * what lies on disk. Helpers that return nothing use fatal assertions, which end only the helper
 * itself and not the calling test.
 */
#include "cipher_test_support.h"

#include "data/sqlite/sql_quote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace cipher_test {

std::unique_ptr<SqliteConnection> rawOpen(const QString& path, const QString& key) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is wrapped before the result is checked, because sqlite3_open_v2 usually hands
    // one out even when it fails. The check is an EXPECT since a fatal assertion cannot be used in
    // a function that returns a value.
    auto connection = std::make_unique<SqliteConnection>(handle);
    EXPECT_EQ(rc, SQLITE_OK) << qPrintable(path);
    // The key has to be set before anything reads the file; without one the file is treated as a
    // plain database.
    if (!key.isEmpty()) connection->execute(QStringLiteral("PRAGMA key = '%1';").arg(key));
    return connection;
}

void writeSample(SqliteConnection& db) {
    // Several values are traps for a careless copy. 9007199254740993 is 2^53 + 1 and changes if it
    // passes through a double; the text '042' must not become the number 42; x'' must not become
    // NULL. Deleting row 5 leaves the counter at 5 with 2 as the highest id. The trigger is
    // created after the inserts, so a copy that has it in place while filling the table would
    // overwrite the notes with 'touched'.
    db.execute(QStringLiteral(R"sql(
        PRAGMA user_version = 7;
        CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent(id));
        CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);
        CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, qty INTEGER,
                            price REAL, data BLOB, note);
        CREATE TABLE "we""ird" ("co""l" TEXT, other INTEGER);
        CREATE TABLE pairs (a TEXT, b TEXT, PRIMARY KEY (a, b)) WITHOUT ROWID;
        INSERT INTO parent VALUES (10, 'first'), (11, 'second');
        INSERT INTO child VALUES (1, 10), (2, 11);
        INSERT INTO items (id, title, qty, price, data, note) VALUES
            (1, 'Привет', 9007199254740993, 1.5, x'', NULL),
            (2, 'zeros', -1, -0.25, x'00FF0001', '042'),
            (5, 'gone', 0, 0.0, NULL, 42);
        DELETE FROM items WHERE id = 5;
        INSERT INTO "we""ird" VALUES ('quote"inside', 3);
        INSERT INTO pairs VALUES ('x', 'y'), ('a', 'b');
        CREATE INDEX items_title ON items (title);
        CREATE UNIQUE INDEX "we""ird_col" ON "we""ird" ("co""l");
        CREATE VIEW item_titles AS SELECT id, title FROM items;
        CREATE TRIGGER items_touch AFTER INSERT ON items BEGIN
            UPDATE items SET note = 'touched' WHERE id = NEW.id;
        END;
    )sql"));
}

QString writeSampleFile(const QString& path, const QString& key) {
    // The temporary connection is destroyed at the end of this statement, so the file is closed
    // before its path is returned.
    writeSample(*rawOpen(path, key));
    return path;
}

void writeRows(SqliteConnection& db, const QString& table, int rows) {
    db.execute(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, body TEXT);").arg(quoteIdentifier(table)));
    // The recursive query counts from 1 up to `rows`, which should be at least 1 because the first
    // row is produced without a test. In SQLite's printf, %.200c repeats the character, so each
    // body is a little over 200 characters long.
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO %2 SELECT i, printf('row %d %.200c', i, 'x') FROM n;")
                   .arg(rows)
                   .arg(quoteIdentifier(table)));
}

namespace {

// The type prefix keeps values apart that print alike: the number 42 gives "int:42", the text
// gives "text:42". Reals use 17 significant digits, enough to tell any two doubles apart.
QString describe(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null: return QStringLiteral("null");
    case SqlValue::Type::Integer: return QStringLiteral("int:") + value.toText();
    case SqlValue::Type::Real: return QStringLiteral("real:") + QString::number(*value.asReal(), 'g', 17);
    case SqlValue::Type::Text: return QStringLiteral("text:") + *value.asText();
    case SqlValue::Type::Blob: return QStringLiteral("blob:") + QString::fromLatin1(value.asBlob()->toHex());
    }
    return {};
}

QString describe(const SqlRow& row) {
    QStringList parts;
    for (const SqlValue& value : row.values()) parts.append(describe(value));
    return parts.join(QStringLiteral(" | "));
}

}  // namespace

QStringList dump(SqliteConnection& db) {
    QStringList lines;
    lines.append(QStringLiteral("user_version ") + describe(db.query(QStringLiteral("PRAGMA user_version;")).at(0)));
    const SqlRows catalogue =
        db.query(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;"));
    for (const SqlRow& row : catalogue) lines.append(QStringLiteral("master ") + describe(row));
    for (const SqlRow& row : catalogue) {
        // Views, indexes and triggers have no rows of their own to list. sqlite_sequence is a
        // table in the catalogue, so the counters are dumped here without special handling.
        if (row.value(QStringLiteral("type")).toText() != QStringLiteral("table")) continue;
        const QString name = row.value(QStringLiteral("name")).toText();
        // Sorting by the first two columns makes the result independent of storage order. It also
        // means that each table needs at least two columns, or SQLite rejects the query.
        for (const SqlRow& data :
             db.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2;").arg(quoteIdentifier(name))))
            lines.append(name + QStringLiteral(" ") + describe(data));
    }
    return lines;
}

FileState fileState(const QString& path) {
    QFile file(path);
    if (!file.exists()) return {};
    // A folder gets a fixed marker instead of contents, so a test can still see whether it was
    // replaced by a file.
    if (QFileInfo(path).isDir()) return {true, QByteArrayLiteral("<folder>"), {}};
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return {true, file.readAll(), file.fileTime(QFileDevice::FileModificationTime)};
}

void ageFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << qPrintable(path);
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
}

QStringList folderEntries(const QString& folder) {
    // Hidden and system entries are included, so that leftover temporary files cannot escape a
    // comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void damageFile(const QString& path, qint64 offset, qint64 count) {
    QFile file(path);
    // ReadWrite keeps the bytes outside the damaged range; WriteOnly alone would empty the file
    // first.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << qPrintable(path);
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(QByteArray(count, '\xff')), count);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace cipher_test
