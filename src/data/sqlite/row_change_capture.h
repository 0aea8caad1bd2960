#pragma once

#include "data/sqlite/sql_value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

// A record key as SQLite compares the keys of one column: numbers by their
// value (an integer and a real of the same value are one key), texts by
// their text, blobs by their bytes. A number and a text are two keys however
// alike they print: a column without affinity (ANY in a STRICT table) holds
// 1 and '1' as two records.
struct RecordKey {
    enum class Kind { Null, Number, Text, Blob };
    // How a column converts a value written to it (SQLite's column
    // affinity): a key the program names is compared as the column would
    // hold it.
    enum class Affinity { None, Integer, Real, Numeric, Text };

    Kind kind = Kind::Null;
    // A number: integral ones by `integer`, others by `real`.
    bool integral = false;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QByteArray bytes;

    // The key of a value as stored.
    static RecordKey of(const SqlValue& value);
    // The key a value written to a column of `affinity` is stored as: a text
    // that reads as a number becomes that number in a numeric column, a
    // number becomes its text in a text column.
    static RecordKey as(const SqlValue& value, Affinity affinity);
    // The affinity SQLite gives a column of this declared type; ANY (a
    // STRICT table's column that converts nothing) gives none.
    static Affinity affinityOf(const QString& declaredType);
    bool operator==(const RecordKey&) const = default;
};

size_t qHash(const RecordKey& key, size_t seed = 0);

// Every row change SQLite makes on a connection while the capture is on
// (RowChangeCapture::Scope), as its pre-update hook reports them:
// the statement's own rows, rows deleted by REPLACE conflict resolution,
// rows an upsert updates, rows of foreign-key actions and of triggers. For
// the tables given a key column the changes carry the record keys (read
// from the row before and after the change), so that what a statement did
// to which record can be told afterwards; for the tables given their
// columns they also carry the values of the columns the change touched (an
// update: those whose value changed; an insert: the new row; a delete: the
// old row). Tables are told apart by name, compared without regard to ASCII
// case as SQLite compares them: a table of the main database by its name in
// lower case, a table of another (temp) by "database.name". SQLite's
// internal tables (sqlite_sequence, sqlite_stat1) are not reported.
//
// The hook never lets an exception out into SQLite: a change that cannot be
// told (a key that cannot be read, as a generated virtual column's cannot,
// or no memory) is kept as a failure, and the write must be refused.
//
// SQLite has one pre-update hook per handle: every listener of it goes
// through here (the captures, and a standing listener of the handle's
// owner, see setStandingListener), and it is set only while one listens.
class RowChangeCapture {
public:
    enum class Op { Insert, Update, Delete };
    // One column a change touched, by its index among the table's columns.
    struct ColumnChange {
        int column = 0;
        bool hasOld = false;
        bool hasNew = false;
        SqlValue oldValue;
        SqlValue newValue;
        // The values as SQLite holds them (type and bytes): a text that is
        // not UTF-8 reads as a text with replacement characters, and two
        // such texts may read alike while their bytes differ.
        QByteArray oldStored;
        QByteArray newStored;
    };
    struct Change {
        Op op;
        // Null for tables without a key column, and for the side the
        // operation has not (no old key of an insert, no new of a delete).
        SqlValue oldKey;
        SqlValue newKey;
        // For tables given their columns.
        std::vector<ColumnChange> columns;
    };
    // The net effect of the captured changes on one record, by its key.
    struct RecordEffect {
        SqlValue key;
        bool existedBefore = false;
        bool existsAfter = false;
        // Of a record that existed before and exists after, in a table given
        // its columns: the columns whose value differs from before, in table
        // order, with their values after.
        QStringList changedColumns;
        std::vector<SqlValue> changedValues;
    };

    // The key column of a table whose key is its rowid.
    static constexpr int kRowid = -2;

    // Table (and column) names compare as SQLite compares them: ASCII
    // letters without regard to case, every other character as it is
    // ("Задача" and "ЗАДАЧА" are two tables).
    static QString tableKey(const QString& tableName);

    // Changes of `table` carry the value of its column `column` (the index
    // among the table's columns as table_xinfo lists them), or its rowid
    // (kRowid), as their key.
    void readKeysOf(const QString& table, int column);
    // Changes of `table` carry the columns they touched. `columns` are the
    // table's columns as table_xinfo lists them; a null name is a column
    // not compared (a generated one).
    void readColumnsOf(const QString& table, QStringList columns);
    // Changes of every table not given a key column carry its rowid (0 for
    // a table without rowid).
    void readRowidsOfEveryTable() { m_otherKeyColumn = kRowid; }

    bool isEmpty() const { return m_tables.empty(); }
    // The tables changed, each with its changes in order.
    const std::unordered_map<QString, std::vector<Change>>& tables() const { return m_tables; }
    // Per record of a keyed table, in the order first changed: whether it
    // existed before the first change and exists after the last, and the
    // columns it changed. A change of a record's key counts as the delete of
    // the old and the insert of the new one. Records inserted and deleted
    // again are left out.
    std::vector<RecordEffect> effects(const QString& table) const;

    // False when SQLite counted more changed rows while the capture was on
    // than the hook reported: rows changed past it, which only a DELETE
    // without WHERE does, prepared while no capture was on (SQLite then
    // empties the table at once). Nothing can be told of such a change.
    bool sawEveryChange() const { return m_counted <= m_noted; }
    // Why a change could not be told; null when every change was.
    const char* failure() const { return m_failure; }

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

    // A listener that hears every row change on one handle as long as it is
    // set, beside the captures: SQLite has one pre-update hook per handle,
    // and it serves both. Set by the handle's owner (its structure guard)
    // and cleared with null; gone when the handle's scopes are ended for its
    // close (Scope::endAllOn). Runs inside SQLite: it must never throw.
    // It is given the change's rowids as the hook gives them (before and
    // after; of a table without rowid they tell nothing).
    using StandingListener = void (*)(void* context, int op, const char* database, const char* table,
                                      long long oldRowId, long long newRowId);
    static void setStandingListener(sqlite3* db, StandingListener listener, void* context);

    // One change as the hook reports it; never throws.
    void note(sqlite3* db, int op, const char* database, const char* table, long long key1, long long key2) noexcept;

private:
    void noteChange(sqlite3* db, int op, const char* database, const char* table, long long key1, long long key2);
    void readColumns(sqlite3* db, Change& change);

    std::unordered_map<QString, int> m_keyColumns;
    std::unordered_map<QString, QStringList> m_columns;
    std::unordered_map<QString, std::vector<Change>> m_tables;
    // The table of the last change: a statement changes one table row
    // after row. Its names as SQLite gave them, compared by their text.
    std::string m_lastDatabase;
    std::string m_lastName;
    std::vector<Change>* m_last = nullptr;
    const QStringList* m_lastColumns = nullptr;
    int m_lastKeyColumn = -1;
    int m_otherKeyColumn = -1;
    // Changes the hook reported, and changes SQLite counted, while on.
    long long m_noted = 0;
    long long m_counted = 0;
    const char* m_failure = nullptr;
};
