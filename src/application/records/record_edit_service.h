#pragma once

#include "application/records/field_derivations.h"
#include "application/records/record_rule_guard.h"
#include "data/repositories/record_update_result.h"
#include "data/sqlite/row_write_report.h"
#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

#include <optional>

class EntityRepo;
struct EntityMeta;

// The writes of one record that a user makes in the record browser, each
// run as one unit of work on the repository's connection: a field save, the
// insert of a new record, a delete, attaching a child to a parent and a
// stored action run. A unit keeps everything it wrote or, when any step
// fails, nothing; its failure reaches the caller. Refusals by the edit rules
// and outcomes a user must be told of come back as results.
//
// Also the reads the browser needs around those writes: the rules that
// refuse an edit or a delete before it starts, the values an edit derives,
// a new record's defaults and a record's rowid.
//
// The service borrows the repository and works on the registry it holds.
// It keeps no state between calls. UI thread only.
class RecordEditService {
public:
    explicit RecordEditService(EntityRepo& repo);

    // The message of the first rule that refuses the edit or delete
    // `request` describes, or none (RecordRuleGuard).
    std::optional<QString> ruleRefusal(const EntityMeta& meta, const SqlValue& id,
                                       const RecordRuleGuard::Request& request);

    // The values an edit of `field` derives (FieldDerivations).
    FieldDerivations::CrossFilterChanges crossFilters(const EntityMeta& meta, const QString& field,
                                                      const SqlRow& record);
    SqlRow autoFill(const EntityMeta& meta, const QString& field, const SqlRow& record);
    // The defaults of the fields the record misses, expressions evaluated on
    // the connection.
    SqlRow defaults(const EntityMeta& meta, const SqlRow& record);
    // A draft as it is stored: its defaults, the auto-now stamps on create
    // of the fields it misses and every auto-fill rule.
    SqlRow completeDraft(const EntityMeta& meta, SqlRow draft);

    // One field edit of a stored record.
    struct FieldSave {
        QString field;
        SqlValue oldValue;
        SqlValue value;
        // Every column to write: the field, what it derives, the stamps.
        SqlRow changeSet;
    };
    struct SaveResult {
        enum class Status {
            // Written (or nothing in the change set changed a column): the
            // linked one-to-one records and the field actions ran.
            Saved,
            // An edit rule refused the change set; nothing was written.
            Refused,
            // The record does not exist (any more).
            NotFound,
        };
        Status status = Status::Saved;
        // The refusing rule's message; blank when it has none.
        QString reason;
        // The record as stored after the save (Saved).
        std::optional<SqlRow> stored;
        // Every row the unit wrote, for the change report.
        RowWriteReport changes;
    };
    // Writes the change set, keeps the one-to-one partners of a lookup in
    // step and runs the field's field-change, link and unlink actions.
    SaveResult saveField(const EntityMeta& meta, const SqlValue& id, const FieldSave& save);

    // Where the id of a record made from a lookup dialog goes: the lookup
    // `fromField` of record `fromId` of `fromEntity`.
    struct LookupLink {
        QString fromEntity;
        SqlValue fromId;
        QString fromField;
    };
    struct CreateResult {
        SqlValue id;
        // Whether the origin's lookup was written (its entity still exists).
        bool linked = false;
    };
    // Inserts a complete draft, runs the create actions, the field actions
    // of every field it fills and, with `link`, writes the new id into the
    // origin's lookup and runs that field's actions.
    CreateResult insertDraft(const EntityMeta& meta, const SqlRow& draft, const std::optional<LookupLink>& link);

    struct DeleteResult {
        enum class Status {
            Deleted,
            // A foreign key of the database still references the record;
            // nothing was written.
            Referenced,
        };
        Status status = Status::Deleted;
        // "table.column (count)" per referencing foreign key (Referenced).
        QStringList blockers;
        // The record's rowid before the delete; none for a table without
        // rowids.
        std::optional<qint64> rowId;
        RowWriteReport changes;
    };
    // Runs the delete actions, clears every nullable lookup that points at
    // the record (each cleared record logged for sync), deletes it and runs
    // the field-change actions once more with its former row. A refusal by
    // a foreign key is told by its result code; other failures are thrown.
    DeleteResult deleteRecord(const EntityMeta& meta, const SqlValue& id);

    // A child record as an attach finds it.
    enum class AttachState {
        // The child is gone.
        Gone,
        // Its foreign key holds the attach value already.
        Unchanged,
        // It belongs to another parent.
        Taken,
        Attachable,
    };
    // The state of a child whose stored row is `stored` (none when gone)
    // for attaching it with `attachValue` in `foreignKey`.
    static AttachState attachStateOf(const std::optional<SqlRow>& stored, const QString& foreignKey,
                                     const SqlValue& attachValue);
    struct AttachResult {
        // The child as the unit found it; the write ran only when
        // Attachable.
        AttachState found = AttachState::Gone;
        // What the write did (Attachable).
        RecordUpdateResult::Status written = RecordUpdateResult::Status::Unchanged;
        QString reason;
    };
    // Reads the child again inside the unit and, when it has no parent,
    // writes `attachValue` into its foreign key as a field save does.
    AttachResult attach(const EntityMeta& child, const SqlValue& childId, const QString& foreignKey,
                        const SqlValue& attachValue);

    // Runs the actions stored under `actionId` on a record; a failing action
    // keeps none of its writes.
    void runAction(const QString& actionId, const SqlValue& id, const EntityMeta& meta);

    // The rowid of a stored record; none when it is missing or the table
    // has no rowids.
    std::optional<qint64> storedRowId(const EntityMeta& meta, const SqlValue& id);

private:
    // The change set, the one-to-one partners and the field actions, none
    // of them after a refused or missing record; inside the caller's unit.
    RecordUpdateResult writeFieldEdit(const EntityMeta& meta, const SqlValue& id, const FieldSave& save);
    // Field-change actions, then link (missing to present) or unlink.
    void runFieldActions(const EntityMeta& meta, const SqlValue& id, const QString& field, const SqlValue& oldValue,
                         const SqlValue& newValue);
    void runFieldActionsOnCreate(const EntityMeta& meta, const SqlValue& id, const SqlRow& draft);
    bool linkCreatedLookup(const LookupLink& link, const SqlValue& id);
    void detachReferences(const EntityMeta& meta, const SqlValue& id);

    EntityRepo& m_repo;
};
