#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>

#include <unordered_map>
#include <vector>

struct sqlite3;

// A record key as keys are compared: an integer, or a text that writes one
// plainly ("12"), by its value; anything else by its text form.
struct RecordKey {
    bool integer = false;
    qint64 number = 0;
    QString text;

    static RecordKey of(const SqlValue& value);
    bool operator==(const RecordKey&) const = default;
};

size_t qHash(const RecordKey& key, size_t seed = 0);

// Every row change SQLite makes on a connection while the capture is on
// (RowChangeCapture::Scope), as its pre-update hook reports them:
// the statement's own rows, rows deleted by REPLACE conflict resolution,
// rows an upsert updates, rows of foreign-key actions and of triggers. For
// the tables given a key column the changes carry the record keys (read
// from the row before and after the change), so that what a statement did
// to which record can be told afterwards. Table names are kept in lower
// case (SQLite compares them without regard to ASCII case). SQLite's
// internal tables (sqlite_sequence, sqlite_stat1) are not reported.
class RowChangeCapture {
public:
    enum class Op { Insert, Update, Delete };
    struct Change {
        Op op;
        // Null for tables without a key column, and for the side the
        // operation has not (no old key of an insert, no new of a delete).
        SqlValue oldKey;
        SqlValue newKey;
    };
    // The net effect of the captured changes on one record, by its key.
    struct RecordEffect {
        SqlValue key;
        bool existedBefore = false;
        bool existsAfter = false;
    };

    // The key column of a table whose key is its rowid.
    static constexpr int kRowid = -2;

    static QString tableKey(const QString& tableName) { return tableName.toLower(); }

    // Changes of `table` carry the value of its column `column` (the index
    // among the table's columns as table_xinfo lists them), or its rowid
    // (kRowid), as their key.
    void readKeysOf(const QString& table, int column);
    // Changes of every table not given a key column carry its rowid (0 for
    // a table without rowid).
    void readRowidsOfEveryTable() { m_otherKeyColumn = kRowid; }

    bool isEmpty() const { return m_tables.empty(); }
    // The tables changed, in lower case, each with its changes in order.
    const std::unordered_map<QString, std::vector<Change>>& tables() const { return m_tables; }
    // Per record of a keyed table, in the order first changed: whether it
    // existed before the first change and exists after the last. A change
    // of a record's key counts as the delete of the old and the insert of
    // the new one. Records inserted and deleted again are left out.
    std::vector<RecordEffect> effects(const QString& table) const;

    // False when SQLite counted more changed rows while the capture was on
    // than the hook reported: rows changed past it, which only a DELETE
    // without WHERE does, prepared while no capture was on (SQLite then
    // empties the table at once). Nothing can be told of such a change.
    bool sawEveryChange() const { return m_counted <= m_noted; }

    // Adds every row change made on `db` to `capture` while it lives, on
    // the thread that runs the statements. Scopes nest (each capture sees
    // every change). The pre-update hook is set on `db` only while a scope
    // is open on it: every other write goes without its cost.
    class Scope {
    public:
        Scope(sqlite3* db, RowChangeCapture& capture);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Ends the scopes open on `db`, a handle about to be closed: they
        // then neither report nor touch it again.
        static void endAllOn(sqlite3* db);

    private:
        sqlite3* m_db;
        RowChangeCapture& m_capture;
        long long m_changesAtStart;
    };

    void note(sqlite3* db, int op, const char* table, long long key1, long long key2);

private:
    std::unordered_map<QString, int> m_keyColumns;
    std::unordered_map<QString, std::vector<Change>> m_tables;
    // The table of the last change: a statement changes one table row
    // after row, and SQLite hands the same name each time.
    const char* m_lastName = nullptr;
    std::vector<Change>* m_last = nullptr;
    int m_lastKeyColumn = -1;
    int m_otherKeyColumn = -1;
    // Changes the hook reported, and changes SQLite counted, while on.
    long long m_noted = 0;
    long long m_counted = 0;
};
