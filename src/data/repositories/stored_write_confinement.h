#pragma once

#include "data/sqlite/sql_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EntityRepo;
class RowChangeCapture;

// A write of stored or user SQL for StoredWriteConfinement: what it may
// change, and how the records it changes are logged.
struct ConfinedWrite {
    QString sql;
    SqlArgs args;
    // Runs the write in place of `sql` (an insert through the repository).
    std::function<void()> body;
    // The entity whose records the write may change; empty: none.
    QString entityKey;
    // Existing records it may update, and records it may delete.
    QList<SqlValue> mayUpdate;
    QList<SqlValue> mayDelete;
    // New records of the entity may be inserted. An existing record the
    // write replaces, updates on conflict or deletes by conflict must pass
    // the edit rules of every field first, on the file as it was.
    bool inserts = false;
    // The fields the entry of an updated record names (none: all).
    std::optional<QStringList> changedFields;
    // Logs an updated record in place of the usual entry (a bulk change
    // stamps its own time); false when the record was not found.
    std::function<bool(const SqlValue& id)> logUpdate;
};

struct ConfinedWriteResult {
    // Existing records updated, replaced or updated on conflict.
    QList<SqlValue> updated;
    QList<SqlValue> inserted;
    QList<SqlValue> deleted;
    // Updated records logUpdate did not find.
    QList<SqlValue> notLogged;
};

// Runs one write of stored or user SQL (action steps of every kind, bulk
// changes) confined by what it really changed: it runs in a savepoint with
// every row change captured as SQLite makes it (RowChangeCapture: the
// statement's own rows, REPLACE conflict deletes, upsert updates, foreign-key
// actions, triggers), and the captured set decides. A change to a table of
// the program's own (ProgramTables), to a record of another entity, to a
// record the write was not given, or to an existing record an edit rule
// locks (for inserts) refuses the write: the savepoint is rolled back, the
// file is as it was, and a StateError says why. Otherwise every changed
// record gets one change-log entry from the captured changes (an upsert,
// or a delete for a record a REPLACE deleted), and the savepoint is kept.
// Rows of other tables that hold no records (an audit table the user made)
// are the write's own business.
class StoredWriteConfinement {
public:
    explicit StoredWriteConfinement(EntityRepo& repo) : m_repo(repo) {}

    ConfinedWriteResult run(const ConfinedWrite& write);

private:
    // What a captured set did to the write's records, or the refusal.
    struct Verdict {
        ConfinedWriteResult records;
        // Existing records an insert touched: the edit rules decide.
        QList<SqlValue> existingTouched;
    };
    void capture(const ConfinedWrite& write, RowChangeCapture& into);
    Verdict judge(const ConfinedWrite& write, const RowChangeCapture& captured);
    void log(const ConfinedWrite& write, ConfinedWriteResult& records);

    EntityRepo& m_repo;
};
