#pragma once

#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sql_row.h"

#include <QHash>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EntityRepo;
struct EntityMeta;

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
    // write replaces or updates on conflict must pass the edit rules of the
    // columns it changed first, one it deletes by conflict those of every
    // field, on the file as it was.
    bool inserts = false;
    // The columns the edit rules of the records in mayUpdate were checked
    // against before the write. An updated record that changed any other
    // column has its rules checked for exactly the columns it changed, on
    // the file as it was, before the write is kept.
    QStringList checkedColumns;
    // The time of the entries (a bulk change stamps its own); none: now.
    std::optional<QString> ts;
    // The write keeps no change-log entries and asks no edit rules (the
    // whole-database refresh); every other confinement holds.
    bool unlogged = false;
};

struct ConfinedWriteResult {
    // Existing records updated, replaced or updated on conflict.
    QList<SqlValue> updated;
    QList<SqlValue> inserted;
    QList<SqlValue> deleted;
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
// The entry of an updated record names and carries exactly the columns
// whose value changed, whatever changed them (the statement, a trigger),
// and the edit rules of the record are checked against exactly those. The
// entries are written while a capture is on too: anything but the change
// log (and SQLite's schema, app_meta) changing then refuses the write.
// Rows of other tables that hold no records (an audit table the user made)
// are the write's own business.
class StoredWriteConfinement {
public:
    explicit StoredWriteConfinement(EntityRepo& repo) : m_repo(repo) {}

    ConfinedWriteResult run(const ConfinedWrite& write);

private:
    // What a captured set did to the write's records, or the refusal.
    // An updated record with the columns it changed and their new values.
    struct Update {
        SqlValue key;
        QStringList columns;
        std::vector<SqlValue> values;
    };
    // A record whose edit rules must be asked, for these columns.
    struct RuleCheck {
        SqlValue key;
        QStringList columns;
    };
    struct Verdict {
        ConfinedWriteResult records;
        std::vector<Update> updates;
        // Existing records touched past the rules checked before the write:
        // the edit rules decide on the file as it was.
        std::vector<RuleCheck> unchecked;
    };
    void capture(const ConfinedWrite& write, RowChangeCapture& into);
    // How the key column of `entity` converts the ids written to it.
    RecordKey::Affinity keyAffinity(const EntityMeta& entity);
    Verdict judge(const ConfinedWrite& write, const RowChangeCapture& captured,
                  const QHash<RecordKey, QStringList>& checkedBefore);
    void log(const ConfinedWrite& write, const Verdict& verdict);

    EntityRepo& m_repo;
};
