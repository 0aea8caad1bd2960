/*
 * Runs RecordEditService against a real encrypted SQLite file and checks saves, deletes, attaches
 * and new records by three things: the returned result, the rows left in the tables and the growth
 * of the change log. Rules and actions are stored as metadata rows before the service is called,
 * and actions leave notes in audit so that their runs can be read back. A second fixture puts one
 * user expression into the metadata of task and evaluates it through nine different paths, which
 * have to agree on the text.
 */
#include "application/records/record_edit_service.h"

#include "application/actions/meta_action_step_executor.h"
#include "application/calendar/calendar_event_repo.h"
#include "application/resource_booking/resource_booking_expression.h"
#include "core/prefs/memory_preference_store.h"
#include "core/utils/date_helpers.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_fixture.h"
#include "data/repositories/entity_repo_lookup_query.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_exception.h"
#include "domain/meta/meta_json.h"
#include "support/db_test_support.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Nullable by default; loan's owner_id passes false to match its NOT NULL column, and that decides
// whether a delete may clear the reference.
FieldMeta editField(const char* name, bool nullable = true) {
    FieldMeta f;
    f.name = QLatin1String(name);
    f.isNullable = nullable;
    return f;
}

// One text serves as entity key, table name and title. Sorting is by id because loan has no name
// column.
EntityMeta entity(const char* key, QList<FieldMeta> fields, QList<LookupFieldMeta> lookups = {}) {
    EntityMeta e;
    e.entityKey = e.tableName = e.title = QLatin1String(key);
    e.keyField = QStringLiteral("name");
    e.fields = std::move(fields);
    e.lookups = std::move(lookups);
    e.defaultSort = SortSpec{QStringLiteral("id"), true};
    return e;
}

LookupFieldMeta editLookup(const char* fieldName, const char* target) {
    return LookupFieldMeta{QLatin1String(fieldName), QLatin1String(target), QStringLiteral("name"), std::nullopt,
                           false};
}

}  // namespace

// An encrypted file with the metadata and change-log tables: "owner",
// referenced by "pet" through a nullable lookup and by "loan" through a
// lookup whose column is a non-nullable foreign key; "audit" records what
// actions did. Owner 1 has pets 1 and 2, owner 2 pet 3 and loan 1, owner 3
// pet 4; pet 5 has no owner.
class RecordEditServiceTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        // These tables have to exist before addAction and addRule insert into them and before
        // syncLogCount() reads the log.
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        SyncLogStore(exec()).ensureSchema();
        // Only loan.owner_id is a declared foreign key. pet.owner_id is a plain column that the
        // metadata alone makes a lookup, so SQLite itself does not object when an owner with pets
        // is deleted.
        for (const char* sql : {
                 "CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE pet (id INTEGER PRIMARY KEY, name TEXT, owner_id INTEGER)",
                 "CREATE TABLE loan (id INTEGER PRIMARY KEY, owner_id INTEGER NOT NULL REFERENCES owner(id))",
                 "CREATE TABLE audit (id INTEGER PRIMARY KEY, note TEXT)",
                 "INSERT INTO owner VALUES (1, 'Olga'), (2, 'Ivan'), (3, 'Petr')",
                 "INSERT INTO pet VALUES (1, 'Rex', 1), (2, 'Tom', 1), (3, 'Bim', 2), (4, 'Sam', 3), (5, 'Kit', NULL)",
                 "INSERT INTO loan VALUES (1, 2)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        // audit is not registered: the entities know nothing of it, and only the SQL of the
        // actions writes there.
        MetaRegistry registry;
        for (const EntityMeta& e :
             {entity("owner", {editField("id"), editField("name")}),
              entity("pet", {editField("id"), editField("name"), editField("owner_id")},
                     {editLookup("owner_id", "owner")}),
              entity("loan", {editField("id"), editField("owner_id", false)}, {editLookup("owner_id", "owner")})})
            registry.insert(e.entityKey, e);
        m_registry = std::make_shared<const MetaRegistry>(std::move(registry));
        m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
        m_service = std::make_unique<RecordEditService>(*m_repo);
    }
    void TearDown() override {
        // The service was built on *m_repo and goes first, then the repository, then the base
        // class's database.
        m_service.reset();
        m_repo.reset();
        EncryptedDbTest::TearDown();
    }

    // The key must be a registered one (owner, pet or loan), as the iterator is dereferenced
    // without a check.
    const EntityMeta& meta(const char* key) const { return *m_registry->constFind(QLatin1String(key)); }
    // Reads the column with plain SQL instead of through the repository, so a test sees what the
    // file holds. Table and column are pasted between quotes and must be plain names; the id is
    // bound.
    SqlValue stored(const char* table, qint64 id, const char* column) {
        return scalar(
            QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE id = ?").arg(QLatin1String(column), QLatin1String(table)),
            {SqlValue(id)});
    }
    // A result that is no integer becomes -1, which no COUNT gives, so it cannot pass for an
    // expected zero.
    qint64 count(const QString& sql) { return scalar(sql).toInteger().value_or(-1); }
    qint64 syncLogCount() { return count(QStringLiteral("SELECT COUNT(*) FROM sync_log")); }
    QStringList audit() {
        QStringList out;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT note FROM audit ORDER BY id")))
            out << row.at(0).toText();
        return out;
    }
    // A stored action of `event` on `entityKey` (and `fieldName`) running
    // one SQL step.
    void addAction(const char* entityKey, const char* event, const char* fieldName, const char* sql,
                   const char* insertEntity = nullptr) {
        // The step is wrapped in an array of one, the shape in which the steps of an action are
        // stored. The insert entity is left out of the JSON, not set to null, when none is given.
        MetaJson::Json step{{"type", "sql"}, {"sql", sql}};
        if (insertEntity) step["_insert_entity"] = insertEntity;
        const QString steps = QString::fromStdString(MetaJson::Json::array({step}).dump());
        // The running number gives each action of a test its own id (act_1, act_2), so several can
        // hang on the same event. Without a field name the column is NULL, as for delete, link and
        // create.
        exec().rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, "
                                        "actions_json) VALUES (?, ?, ?, ?, ?)"),
                         {SqlValue(entityKey), SqlValue(QStringLiteral("act_%1").arg(++m_actions)), SqlValue(event),
                          fieldName ? SqlValue(fieldName) : SqlValue(), SqlValue(steps)});
    }
    // The expression describes the records to protect: an edit is refused where it is true. With
    // owner_id = 3 that is pet 4.
    void addRule(const char* entityKey, const char* scope, const char* when, const char* message) {
        exec().rawInsert(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                                        "VALUES (?, ?, ?, ?, 1)"),
                         {SqlValue(entityKey), SqlValue(scope), SqlValue(when), SqlValue(message)});
    }
    // The change set repeats the field and its new value, since the save concerns one field alone;
    // the old value goes only into the save itself.
    static RecordEditService::FieldSave fieldSave(const char* name, SqlValue oldValue, SqlValue value) {
        RecordEditService::FieldSave save{QLatin1String(name), oldValue, value, {}};
        save.changeSet.set(save.field, value);
        return save;
    }

    MemoryPreferenceStore m_prefs;
    std::shared_ptr<const MetaRegistry> m_registry;
    std::unique_ptr<EntityRepo> m_repo;
    std::unique_ptr<RecordEditService> m_service;
    int m_actions = 0;
};

// A save runs the field's actions with the write and hands back the row as
// stored (what the actions wrote into it included) and the rows it wrote.
TEST_F(RecordEditServiceTest, ASaveRunsTheFieldActionsAndHandsBackTheStoredRow) {
    // This action writes into the very row being saved, so the returned row is right only if it is
    // read after the actions ran.
    addAction("pet", "field_change", "name", "UPDATE pet SET owner_id = 3 WHERE id = :_id");
    // The note shows which values are bound: :_old is Rex and :_new is Max, giving "renamed Rex to
    // Max".
    addAction("pet", "field_change", "name", "INSERT INTO audit(note) VALUES ('renamed ' || :_old || ' to ' || :_new)");

    const RecordEditService::SaveResult result =
        m_service->saveField(meta("pet"), SqlValue(1), fieldSave("name", SqlValue("Rex"), SqlValue("Max")));

    EXPECT_EQ(result.status, RecordEditService::SaveResult::Status::Saved);
    ASSERT_TRUE(result.stored);
    EXPECT_EQ(result.stored->value(QStringLiteral("name")), SqlValue(QStringLiteral("Max")));
    EXPECT_EQ(result.stored->value(QStringLiteral("owner_id")), SqlValue(3)) << "the action's write";
    EXPECT_EQ(stored("pet", 1, "owner_id"), SqlValue(3));
    EXPECT_EQ(audit(), QStringList{QStringLiteral("renamed Rex to Max")});
    // Holds although audit was written too: the check concerns pet's rows, where record 1 was
    // updated and nothing else was touched.
    EXPECT_TRUE(result.changes.onlyUpdated(QStringLiteral("pet"), 1));
    EXPECT_TRUE(result.changes.wrote(QStringLiteral("audit")));
}

// The rows a save's actions wrote are reported whatever wrote them: a
// REPLACE that deletes a record in passing names that record, so that views
// showing it refresh.
TEST_F(RecordEditServiceTest, TheReportNamesTheRecordsAReplaceDeleted) {
    // Gives the first case something to collide with: pet 5 is already called Kit. Made outside
    // the savepoint, the index lasts through all cases.
    exec().rawUpdate(QStringLiteral("CREATE UNIQUE INDEX pet_name ON pet(name)"));
    struct Case {
        const char* what;
        const char* sql;
        const char* insertEntity;
        QSet<qint64> inserted;
        QSet<qint64> updated;
        QSet<qint64> deleted;
    };
    // Inserting (6, 'Kit') meets pet 5's unique name, so SQLite deletes 5 and inserts 6. Inserting
    // (4, 'Sid') meets the key of Sam, so 4 counts as deleted and inserted at once. Record 1 is
    // updated in each case, as it is the one being saved.
    const std::vector<Case> cases{
        {"an insert taking another record's unique name",
         "INSERT OR REPLACE INTO pet(id, name) VALUES (6, 'Kit')",
         "pet",
         {6},
         {1},
         {5}},
        {"an insert replacing a record by its key",
         "INSERT OR REPLACE INTO pet(id, name) VALUES (4, 'Sid')",
         "pet",
         {4},
         {1},
         {4}},
        {"an update of the saved record", "UPDATE pet SET owner_id = 3 WHERE id = :_id", nullptr, {}, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's action would otherwise run with this one, since the rollback below
        // reaches back only to the savepoint, which is set after the action is stored.
        exec().rawUpdate(QStringLiteral("DELETE FROM meta_action"));
        addAction("pet", "field_change", "name", c.sql, c.insertEntity);
        // Lets every case begin with pet 1 named Rex and pets 4 and 5 in place.
        exec().rawUpdate(QStringLiteral("SAVEPOINT c"));

        const RecordEditService::SaveResult result =
            m_service->saveField(meta("pet"), SqlValue(1), fieldSave("name", SqlValue("Rex"), SqlValue("Max")));

        EXPECT_EQ(result.status, RecordEditService::SaveResult::Status::Saved);
        // The step may run more than once (a run of the field's actions per
        // write of the field): a later run replaces the record it inserted.
        const RowWriteReport::TableWrites pets = result.changes.tables.value(QStringLiteral("pet"));
        // The reports are sets of ids, so a repeated run does not change this one: 6 inserted
        // twice is still {6}.
        EXPECT_EQ(pets.inserted, c.inserted);
        EXPECT_EQ(pets.updated, c.updated);
        // Containment, not equality: a second run of the first case replaces record 6 and may
        // report {5, 6}. The next check keeps the update case strict, where no deletion at all is
        // expected.
        EXPECT_TRUE(pets.deleted.contains(c.deleted)) << pets.deleted.values().size();
        EXPECT_EQ(pets.deleted.isEmpty(), c.deleted.isEmpty());
        for (const qint64 id : c.deleted) {
            // Record 4 is deleted and put back under the same key, so only ids that were not
            // inserted again must be gone.
            if (!c.inserted.contains(id)) {
                EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM pet WHERE id = %1").arg(id)), 0);
            }
        }
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE ends it, or the next
        // case would nest inside this one.
        exec().rawUpdate(QStringLiteral("ROLLBACK TO c"));
        exec().rawUpdate(QStringLiteral("RELEASE c"));
    }
}

// An edit rule refuses the whole change set with its own text; nothing is
// written and no action runs. A record that is gone is told apart.
TEST_F(RecordEditServiceTest, ASaveRefusedByARuleOrOfAMissingRecordWritesNothing) {
    // Of the two records tried below, pet 4 belongs to owner 3 and meets the rule; 99 does not
    // exist, so no rule can match it.
    addRule("pet", "record", "{t}.\"owner_id\" = 3", "Petr's pets keep their names");
    addAction("pet", "field_change", "name", "INSERT INTO audit(note) VALUES ('ran')");
    const struct {
        const char* name;
        qint64 id;
        RecordEditService::SaveResult::Status status;
        const char* reason;
    } cases[] = {
        {"refused by the rule", 4, RecordEditService::SaveResult::Status::Refused, "Petr's pets keep their names"},
        {"missing record", 99, RecordEditService::SaveResult::Status::NotFound, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each turn, so each case is held to its own growth of the log, which is
        // zero.
        const qint64 logBefore = syncLogCount();

        const RecordEditService::SaveResult result =
            m_service->saveField(meta("pet"), SqlValue(c.id), fieldSave("name", SqlValue("Sam"), SqlValue("Max")));

        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, QString::fromUtf8(c.reason));
        EXPECT_FALSE(result.stored);
        // Checked for the missing record too: a save aimed at 99 must not land on another row.
        EXPECT_EQ(stored("pet", 4, "name"), SqlValue(QStringLiteral("Sam")));
        EXPECT_TRUE(audit().isEmpty());
        EXPECT_EQ(syncLogCount(), logBefore);
    }
}

// A failing field action undoes the write it followed and reaches the
// caller.
TEST_F(RecordEditServiceTest, AFailingFieldActionUndoesTheSave) {
    // The table does not exist, so the step fails after the new name was written, and the test can
    // tell whether that write is taken back.
    addAction("pet", "field_change", "name", "INSERT INTO nowhere(x) VALUES (1)");
    const qint64 logBefore = syncLogCount();

    // Only the common base class is asked for; which exception type arrives is left open.
    EXPECT_THROW(m_service->saveField(meta("pet"), SqlValue(1), fieldSave("name", SqlValue("Rex"), SqlValue("Max"))),
                 std::exception);

    EXPECT_EQ(stored("pet", 1, "name"), SqlValue(QStringLiteral("Rex")));
    EXPECT_EQ(syncLogCount(), logBefore);
}

// The delete clears every nullable lookup pointing at the record, logs each
// cleared record, runs the delete action and reports every row written.
TEST_F(RecordEditServiceTest, ADeleteClearsTheReferencesAndLogsThem) {
    // The note needs the name of the record being deleted, so "bye Olga" proves that its values
    // still reach the action.
    addAction("owner", "delete", nullptr, "INSERT INTO audit(note) VALUES ('bye ' || :name)");
    const qint64 logBefore = syncLogCount();

    const RecordEditService::DeleteResult result = m_service->deleteRecord(meta("owner"), SqlValue(1));

    EXPECT_EQ(result.status, RecordEditService::DeleteResult::Status::Deleted);
    EXPECT_EQ(result.rowId, std::optional<qint64>(1));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM owner WHERE id = 1")), 0);
    EXPECT_TRUE(stored("pet", 1, "owner_id").isNull());
    EXPECT_TRUE(stored("pet", 2, "owner_id").isNull());
    EXPECT_EQ(stored("pet", 4, "owner_id"), SqlValue(3)) << "other owners' pets keep theirs";
    EXPECT_EQ(audit(), QStringList{QStringLiteral("bye Olga")});
    QStringList logged;
    // The row count taken before the delete serves here as the last old id. That works as long as
    // the ids of sync_log run from 1 without gaps.
    for (const SqlRow& e : exec().rawQuery(
             QStringLiteral("SELECT table_name, record_id, op FROM sync_log WHERE id > ? ORDER BY id"), {logBefore}))
        logged << e.at(0).toText() + QLatin1Char(' ') + e.at(1).toText() + QLatin1Char(' ') + e.at(2).toText();
    // Clearing a pet's owner is logged as an upsert of the pet, not as a delete. The three entries
    // are looked for one by one, so neither their order nor further entries matter.
    EXPECT_TRUE(logged.contains(QStringLiteral("pet 1 upsert"))) << logged.join('|').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("pet 2 upsert"))) << logged.join('|').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("owner 1 delete"))) << logged.join('|').toStdString();
    // Concerns owner's rows only; the pets updated by the same delete do not disturb it.
    EXPECT_TRUE(result.changes.onlyDeleted(QStringLiteral("owner"), 1));
    // The parentheses keep the comma inside the braces from being read as a separator of macro
    // arguments.
    EXPECT_EQ(result.changes.tables.value(QStringLiteral("pet")).updated, (QSet<qint64>{1, 2}));
    EXPECT_TRUE(result.changes.wrote(QStringLiteral("audit")));
}

// A record a foreign key still references is refused by the database: the
// result names the references and every write of the unit is undone.
TEST_F(RecordEditServiceTest, ADeleteRefusedByAForeignKeyNamesTheReferencesAndUndoesEverything) {
    // Owner 2 is referenced both ways: pet 3's lookup can be cleared, but loan 1's column cannot
    // be null, so the foreign key stops the delete.
    addAction("owner", "delete", nullptr, "INSERT INTO audit(note) VALUES ('bye ' || :name)");
    const qint64 logBefore = syncLogCount();

    const RecordEditService::DeleteResult result = m_service->deleteRecord(meta("owner"), SqlValue(2));

    EXPECT_EQ(result.status, RecordEditService::DeleteResult::Status::Referenced);
    // A blocker reads as table.column with the number of referencing rows. pet is not listed,
    // since its nullable reference would have been cleared.
    EXPECT_EQ(result.blockers, QStringList{QStringLiteral("loan.owner_id (1)")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM owner WHERE id = 2")), 1);
    // The reference that a successful delete clears must be back, or never have been cleared, once
    // the delete has failed.
    EXPECT_EQ(stored("pet", 3, "owner_id"), SqlValue(2));
    EXPECT_TRUE(audit().isEmpty());
    EXPECT_EQ(syncLogCount(), logBefore);
}

// A refusal whose text reads like a foreign key's but comes from elsewhere
// (a trigger) is no reference: it reaches the caller as the error it is,
// even while a foreign key does reference the record.
TEST_F(RecordEditServiceTest, AFailureThatOnlyReadsLikeAForeignKeyIsThrownAsItIs) {
    // The test depends on the trigger below firing, so this comes before the delete is tried.
    letFileTriggersRun(*exec().connection());
    // The trigger uses the very words SQLite has for a failed foreign key, so the message cannot
    // tell the two apart. Owner 2 is also referenced by loan 1, so searching for references after
    // the failure would mislead as well; the error code remains.
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER owner_guard BEFORE DELETE ON owner BEGIN "
                       "SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed'); END"));

    // Stays 0 if nothing is thrown, so a silent return fails the check on the code too. An
    // exception of another type is not caught and fails the test by itself.
    int code = 0;
    try {
        m_service->deleteRecord(meta("owner"), SqlValue(2));
    } catch (const SqliteException& error) {
        code = error.extendedCode();
    }

    // The extended code is the constraint code 19 plus 7 * 256. A real foreign key failure would
    // give 19 + 3 * 256 = 787.
    EXPECT_EQ(code, 1811) << "SQLITE_CONSTRAINT_TRIGGER";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM owner WHERE id = 2")), 1);
    EXPECT_EQ(stored("pet", 3, "owner_id"), SqlValue(2));
}

// Attaching writes the parent's value into a child without a parent, with
// the link action; a child that is gone, taken, already attached or
// protected by a rule is left as it is.
TEST_F(RecordEditServiceTest, AttachWritesOnlyAChildWithoutAParent) {
    addAction("pet", "link", nullptr, "INSERT INTO audit(note) VALUES ('linked ' || :_id || ' to ' || :_new)");
    addRule("pet", "record", "{t}.\"name\" = 'Wild'", "Wild pets stay free");
    // Wild has no owner, so nothing but the rule stands in the way of attaching it.
    exec().rawUpdate(QStringLiteral("INSERT INTO pet VALUES (6, 'Wild', NULL)"));
    using State = RecordEditService::AttachState;
    using Written = RecordUpdateResult::Status;
    // found tells the state of the child before the write, written what became of the write. They
    // differ for Wild: it could be attached by its state, yet the rule blocks it. The parent is
    // owner 2 throughout, so pet 3 is already attached while pet 4 is taken by owner 3.
    const struct {
        const char* name;
        qint64 child;
        State found;
        Written written;
        const char* reason;
        SqlValue ownerAfter;
        QStringList audit;
    } cases[] = {
        {"gone", 99, State::Gone, Written::Unchanged, "", SqlValue(), {}},
        {"taken", 4, State::Taken, Written::Unchanged, "", SqlValue(3), {}},
        {"already attached", 3, State::Unchanged, Written::Unchanged, "", SqlValue(2), {}},
        {"refused by a rule", 6, State::Attachable, Written::Blocked, "Wild pets stay free", SqlValue(), {}},
        {"free", 5, State::Attachable, Written::Written, "", SqlValue(2), {QStringLiteral("linked 5 to 2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses another child, so only the notes of the earlier case have to be cleared.
        exec().rawUpdate(QStringLiteral("DELETE FROM audit"));
        const qint64 logBefore = syncLogCount();

        const RecordEditService::AttachResult result =
            m_service->attach(meta("pet"), SqlValue(c.child), QStringLiteral("owner_id"), SqlValue(2));

        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(result.reason, QString::fromUtf8(c.reason));
        // Record 99 has no row whose owner could be read.
        if (c.child != 99) {
            EXPECT_EQ(stored("pet", c.child, "owner_id"), c.ownerAfter);
        }
        EXPECT_EQ(audit(), c.audit);
        // A successful attach adds exactly one log entry, for the child; the note its link action
        // writes into audit adds none.
        EXPECT_EQ(syncLogCount(), logBefore + (c.written == Written::Written ? 1 : 0));
    }
}

// A new record made from a lookup is stored with its create action and
// written into the origin's lookup; a failing create action stores neither.
TEST_F(RecordEditServiceTest, ANewRecordIsStoredWithItsActionsAndLinkOrNotAtAll) {
    addAction("owner", "create", nullptr, "INSERT INTO audit(note) VALUES ('made ' || :name)");
    // The draft carries no id; the new key is known only from the result.
    SqlRow draft;
    draft.set(QStringLiteral("name"), SqlValue(QStringLiteral("Anna")));
    // Names the place the new owner is written to: pet 5's owner_id, which is NULL at the start.
    const RecordEditService::LookupLink link{QStringLiteral("pet"), SqlValue(5), QStringLiteral("owner_id")};

    const RecordEditService::CreateResult created = m_service->insertDraft(meta("owner"), draft, link);

    EXPECT_TRUE(created.linked);
    EXPECT_EQ(stored("owner", created.id.toInteger().value_or(-1), "name"), SqlValue(QStringLiteral("Anna")));
    // The pet must hold the key that the result reports, not merely some owner.
    EXPECT_EQ(stored("pet", 5, "owner_id"), created.id);
    EXPECT_EQ(audit(), QStringList{QStringLiteral("made Anna")});

    // The first create action stays in place, so both belong to the next insert. Whichever runs
    // first, no "made Boris" may remain in audit afterwards.
    addAction("owner", "create", nullptr, "INSERT INTO nowhere(x) VALUES (1)");
    // Frees pet 5 again so that a leftover link would show. Both this and the new action come
    // before the counts are taken, which then cover the failing insert alone.
    exec().rawUpdate(QStringLiteral("UPDATE pet SET owner_id = NULL WHERE id = 5"));
    const qint64 owners = count(QStringLiteral("SELECT COUNT(*) FROM owner"));
    const qint64 logBefore = syncLogCount();
    draft.set(QStringLiteral("name"), SqlValue(QStringLiteral("Boris")));

    EXPECT_THROW(m_service->insertDraft(meta("owner"), draft, link), std::exception);

    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM owner")), owners);
    EXPECT_TRUE(stored("pet", 5, "owner_id").isNull());
    EXPECT_EQ(audit(), QStringList{QStringLiteral("made Anna")});
    EXPECT_EQ(syncLogCount(), logBefore);
}

namespace {

// One text of a user's expression over task's record (`{t}."title"`) is
// read as a formula, as a label, as a lookup's label and picker page, as
// the booking rules' formula, as a default (the browser's and the action
// engine's) and as a calendar title: every path gives it one value, with
// comments of either kind anywhere in it.
class UserExpressionPathsTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        seedTasks();
        // Only task 1 gets a start, so the calendar path has a single event to find; in the other
        // tasks the new column is NULL.
        run(QStringLiteral("ALTER TABLE task ADD COLUMN starts_at TEXT;"
                           "UPDATE task SET starts_at = '2024-03-05T10:00:00' WHERE id = 1;"));
        EntityMeta& task = entity(kTask);
        FieldMeta start = field(QStringLiteral("starts_at"));
        // The type is set by hand, since the calendar source later names this column as its start.
        start.type = FieldType::Datetime;
        task.fields.append(start);
    }
    void useExpression(const QString& expression) {
        EntityMeta& task = entity(kTask);
        // Inserting under the same key replaces the expression of the previous case. The same text
        // also becomes the default of notes, which is what the two default paths evaluate.
        task.formulas.insert(QStringLiteral("f"), FormulaMeta{expression, std::nullopt, std::nullopt});
        for (FieldMeta& f : task.fields)
            if (f.name == QLatin1String("notes")) f.defaultExpr = expression;
        // The registry is handed over again after the change, so that the repository works with
        // the current expression.
        repo().setRegistry(m_registry);
    }
    // The value of the expression for task 1 on each path, by path.
    QMap<QString, QString> valuesOnEveryPath() {
        QMap<QString, QString> out;
        // An exception becomes the value of its path. A broken path then shows its message in the
        // comparison, and the remaining ones still run.
        const auto attempt = [&](const char* path, const std::function<QString()>& read) {
            try {
                out.insert(QLatin1String(path), read());
            } catch (const std::exception& e) {
                out.insert(QLatin1String(path), QStringLiteral("error: ") + QString::fromUtf8(e.what()));
            }
        };
        const SqlValue one(1);
        attempt("record list", [&] {
            const PagedResult result = repo().list({QStringLiteral("id"), QStringLiteral("f")}, kTask, std::nullopt,
                                                   SortSpec{QStringLiteral("id"), true});
            // The first row is task 1 because the list is sorted by ascending id.
            return result.rows[0].value(QStringLiteral("f")).toText();
        });
        attempt("label", [&] {
            return repo().resolveLabels(kTask, {one}, QStringLiteral("f")).at(one).toText();
        });
        // The bar makes the label a list of alternatives, here with f as the only named one,
        // instead of a single field.
        attempt("label alternatives", [&] {
            return repo().resolveLabels(kTask, {one}, QStringLiteral("f|")).at(one).toText();
        });
        attempt("lookup label", [&] {
            return EntityRepoLookupQuery(repo()).label(kTask, QStringLiteral("f"), one).value_or(QStringLiteral("-"));
        });
        attempt("lookup picker page", [&] {
            // The page holds up to 10 rows in an order not fixed here, so task 1 is searched for
            // by key. If it is not on the page, the result is a dash, which matches no expected
            // value.
            for (const LookupCandidate& row :
                 EntityRepoLookupQuery(repo()).page(kTask, QStringLiteral("f"), {}, {}, 10).rows)
                if (row.id == one) return row.label;
            return QStringLiteral("-");
        });
        // This path and the two default paths get their record from here and not from the table,
        // so the title must equal that of task 1 in the seeded data.
        ActionContext record;
        record.insert(QStringLiteral("title"), QStringLiteral("Paint FENCE"));
        attempt("booking formula", [&] {
            return ResourceBookingExpression::evalExpr(exec(), entity(kTask).formulas.value("f").selectExpr, record)
                .toText();
        });
        // notes is left unset, so that its default is worked out from the title.
        SqlRow draft;
        draft.set(QStringLiteral("title"), QStringLiteral("Paint FENCE"));
        attempt("browser default", [&] {
            return RecordEditService(repo()).defaults(repo().meta(kTask), draft).value(QStringLiteral("notes")).toText();
        });
        attempt("action engine default", [&] {
            return MetaActionStepExecutor(repo(), {})
                .applyDefaults(repo().meta(kTask), draft)
                .value(QStringLiteral("notes"))
                .toText();
        });
        attempt("calendar title", [&] {
            CalendarSourceMeta source;
            source.id = 1;
            source.entityKey = kTask;
            source.startField = QStringLiteral("starts_at");
            // The title consists of the formula alone, so the event's title is the value to
            // compare.
            source.titleTemplate = QStringLiteral("{{f}}");
            CalendarViewMeta view;
            view.id = 1;
            view.name = QStringLiteral("v");
            view.sources = {source};
            // The range runs from midnight to midnight on 5 March and holds the start at 10:00.
            const CalendarRange range{*parseDateFlexible(QStringLiteral("2024-03-05T00:00:00")),
                                      *parseDateFlexible(QStringLiteral("2024-03-06T00:00:00"))};
            const auto events = CalendarEventRepo(exec(), *m_registry).loadEvents(QStringLiteral("en"), range, view);
            // No event, or more than one, gives the dash and so fails the comparison.
            return events.events.size() == 1 ? events.events.front().title : QStringLiteral("-");
        });
        return out;
    }
};

}  // namespace

TEST_F(UserExpressionPathsTest, ATextGivesOneValueOnEveryPath) {
    struct Case {
        const char* what;
        QString expression;
        QString value;
    };
    // A trailing line comment is dangerous once the text stands inside a larger statement: in
    // "(UPPER(title) -- shout) AS f" it swallows the closing bracket and the name. The last case
    // is the counterpart: marks inside quotes are text and must survive, while the bare -- at the
    // end is an empty comment.
    const std::vector<Case> cases{
        {"no comment", QStringLiteral(R"(UPPER({t}."title"))"), QStringLiteral("PAINT FENCE")},
        {"a trailing line comment", QStringLiteral(R"(UPPER({t}."title") -- shout)"), QStringLiteral("PAINT FENCE")},
        {"a block comment holding a line comment",
         QStringLiteral(R"(/* a -- b */ {t}."title" || '!' /* c */)"), QStringLiteral("Paint FENCE!")},
        {"a line comment between lines", QStringLiteral("{t}.\"title\" -- first\n|| ' x' -- second"),
         QStringLiteral("Paint FENCE x")},
        {"comment marks inside a text", QStringLiteral(R"('--' || {t}."title" || '/*' --)"),
         QStringLiteral("--Paint FENCE/*")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useExpression(c.expression);
        const QMap<QString, QString> values = valuesOnEveryPath();
        // One entry for each attempt call above; a new path raises the number.
        ASSERT_EQ(values.size(), 9);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            EXPECT_EQ(it.value(), c.value) << it.key().toStdString();
    }
}
