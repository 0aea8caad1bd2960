/*
 * Exercises deleting the selected record, and the action buttons that run on a stored one. A
 * delete first passes the delete rules and the resource usage check, then clears nullable
 * references, runs the delete actions and removes the row; if the database refuses, all of it is
 * undone. Tests open a record, call the controller and compare tables, audit, sync log, toasts and
 * the state left behind. The fixture's owners, pets and loans supply one reference that can be
 * cleared and one that cannot.
 */
#include "entity_browser_create_fixture.h"

#include <gtest/gtest.h>

namespace {

// A validator that reports the resource usages the test sets.
class UsageValidator : public FakeBookingValidator {
public:
    // Ignores which record is asked about and returns the same list for each, so a test must set
    // usages before it deletes. An empty list blocks nothing.
    QList<ResourceUsageRef> findResourceDeleteBlockers(EntityRepo&, const MetaRegistry&, const QString&,
                                                       const SqlValue&) override {
        return usages;
    }
    QList<ResourceUsageRef> usages;
};

}  // namespace

// Owner 1 is referenced by pets 1 and 2 through a nullable lookup only: the
// delete clears both, logs each for sync, runs the delete action and
// reloads the rows without the owner.
TEST_F(EntityBrowserCreateTest, DeleteClearsNullableReferencesAndLogsThem) {
    // :name still resolves to the deleted owner's value, which is why the audit can read "bye
    // Olga".
    addAction("owner", "delete", nullptr, QStringLiteral("INSERT INTO audit(note) VALUES ('bye ' || :name)"));
    open(1, QStringLiteral("owner"));
    // Also serves below as the lower bound for sync_log ids, so it has to match the highest id
    // written so far.
    const qint64 logBefore = syncLogCount();

    EXPECT_FALSE(run(controller().deleteSelected()));

    EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join('|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM owner WHERE id = 1")), SqlValue(0));
    // The fixture gives each pet an owner, so the two nulls can only be pets 1 and 2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pet WHERE owner_id IS NULL")), SqlValue(2));
    EXPECT_EQ(stored("pet", 4, "owner_id"), SqlValue(3)) << "other owners' pets keep theirs";
    EXPECT_EQ(audit(), QStringList{QStringLiteral("bye Olga")});
    const SqlRows entries = exec().rawQuery(
        QStringLiteral("SELECT table_name, record_id, op FROM sync_log WHERE id > ? ORDER BY id"), {logBefore});
    // Each entry becomes "table id op", for example "pet 1 upsert", so one string comparison
    // covers all three columns.
    QStringList logged;
    for (const SqlRow& e : entries)
        logged << e.at(0).toText() + QLatin1Char(' ') + e.at(1).toText() + QLatin1Char(' ') + e.at(2).toText();
    EXPECT_TRUE(logged.contains(QStringLiteral("pet 1 upsert"))) << logged.join('|').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("pet 2 upsert"))) << logged.join('|').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("owner 1 delete"))) << logged.join('|').toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("pet 4 upsert")));
    const SqlRows petEntry = exec().rawQuery(
        QStringLiteral("SELECT data_json, changed_fields_json FROM sync_log WHERE table_name = 'pet' AND "
                       "record_id = '1' AND id > ?"),
        {logBefore});
    // A cleared reference is logged once per pet, and the entry carries the changed column alone,
    // not the whole row.
    ASSERT_EQ(petEntry.size(), 1u);
    // Spaces are removed so that the check does not depend on how the JSON is laid out.
    EXPECT_EQ(petEntry.front().at(0).toText().remove(QLatin1Char(' ')), QStringLiteral(R"({"owner_id":null})"));
    EXPECT_EQ(petEntry.front().at(1).toText().remove(QLatin1Char(' ')), QStringLiteral(R"(["owner_id"])"));
    EXPECT_FALSE(controller().state().selectedId);
    EXPECT_EQ(shownIds(), (QList<qint64>{2, 3}));
}

// A delete that wrote nothing else of the shown table takes the row out of
// the rows in place; one that also wrote other rows of it (here a delete
// action) reads the rows again, so they show what storage holds.
TEST_F(EntityBrowserCreateTest, ADeleteThatWroteOnlyItsOwnRowIsTakenOutInPlace) {
    struct Case {
        const char* name;
        const char* entity;
        qint64 id;
        // Null means that the case has no delete action.
        const char* deleteAction;
        bool reloads;
        // Deletions add up across the cases because the database is kept: pet 2 goes in the first,
        // so the third, which deletes pet 3, is left with 1 and 4.
        QList<qint64> shown;
    };
    const Case cases[] = {
        {"nothing else written", "pet", 2, nullptr, false, {1, 3, 4}},
        {"another table written", "owner", 3, "INSERT INTO audit(note) VALUES ('bye')", false, {1, 2}},
        {"another row of the table written", "pet", 3, "UPDATE pet SET name = 'Rexy' WHERE id = 1", true, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an action of an earlier case could run again and change what the next
        // delete writes.
        exec().rawUpdate(QStringLiteral("DELETE FROM meta_action"));
        if (c.deleteAction) addAction(c.entity, "delete", nullptr, QString::fromUtf8(c.deleteAction));
        open(c.id, QString::fromUtf8(c.entity));

        EXPECT_FALSE(run(controller().deleteSelected()));

        EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join('|').toStdString();
        EXPECT_EQ(anyLoadPublished(), c.reloads);
        EXPECT_EQ(shownIds(), c.shown);
        EXPECT_FALSE(controller().state().selectedId);
        // The rows shown are what a fresh read gives.
        const RecordRows& rows = controller().state().rows;
        const int name = rows.columnIndex(QStringLiteral("name"));
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const qint64 id = shownIds().at(r);
            // In the last case the delete action renames pet 1 to "Rexy"; rows that were merely
            // trimmed in place would still show "Rex" and fail here.
            EXPECT_EQ(rows.value(r, name), stored(c.entity, id, "name")) << id;
        }
        // The next case opens another entity, so it starts from a new controller without the rows
        // and selection of this one.
        m_controller.reset();
        settle();
    }
}

// Owner 2 is referenced by pet 3 (nullable) and by loan 1 (a foreign key):
// the database refuses, the blockers are named and nothing changed.
TEST_F(EntityBrowserCreateTest, DeleteRefusedByAForeignKeyUndoesEverything) {
    addAction("owner", "delete", nullptr, QStringLiteral("INSERT INTO audit(note) VALUES ('bye ' || :name)"));
    open(2, QStringLiteral("owner"));
    const qint64 logBefore = syncLogCount();

    EXPECT_FALSE(run(controller().deleteSelected()));

    // The loan alone is named, with its number of rows in brackets. Pet 3 is not a blocker, since
    // its reference may be cleared.
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Cannot delete: related records exist: loan.owner_id (1)")});
    // The reference is back at owner 2, so the refusal leaves no half-done clearing behind.
    EXPECT_EQ(stored("pet", 3, "owner_id"), SqlValue(2));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM owner WHERE id = 2")), SqlValue(1));
    EXPECT_TRUE(audit().isEmpty());
    EXPECT_EQ(syncLogCount(), logBefore);
    // The owner still exists, so it stays selected.
    EXPECT_EQ(controller().state().selectedId, std::optional<SqlValue>(SqlValue(2)));
}

// What keeps a record from being deleted before anything is written.
TEST_F(EntityBrowserCreateTest, DeleteRulesAndResourceUsageBlockBeforeAnyWrite) {
    // Held by its own type as well as through m_booking, so that the loop can change the usages of
    // the validator in use.
    auto usage = std::make_shared<UsageValidator>();
    m_booking = usage;
    addAction("owner", "delete", nullptr, QStringLiteral("INSERT INTO audit(note) VALUES ('bye')"));
    const struct {
        const char* name;
        // Null means that no rule is stored for the case, which leaves the usage check as the only
        // thing that can block.
        const char* rule;
        QList<ResourceUsageRef> usages;
        QString message;
    } cases[] = {
        {"delete rule with its message", "Keep Petr", {}, QStringLiteral("Keep Petr")},
        {"delete rule without message", "", {}, QStringLiteral("Deletion is blocked by a rule.")},
        {"resource usage",
         nullptr,
         {ResourceUsageRef{QStringLiteral("pet"), QStringLiteral("owner_id"), 2},
          ResourceUsageRef{QStringLiteral("ghost"), QStringLiteral("desk"), 1}},
         QStringLiteral("Cannot delete: resource is already used: Pets.owner_id: 2, ghost.desk: 1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM meta_rule"));
        // The doubled quotes are SQL escaping: the stored condition reads t."name" = 'Petr', which
        // is true for owner 3, the record opened below.
        if (c.rule)
            exec().rawInsert(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
                                            "VALUES ('owner', 'delete', 't.\"name\" = ''Petr''', ?, 1)"),
                             {SqlValue(QString::fromUtf8(c.rule))});
        usage->usages = c.usages;
        m_controller.reset();
        open(3, QStringLiteral("owner"));
        const qint64 logBefore = syncLogCount();

        EXPECT_FALSE(run(controller().deleteSelected()));

        // Usages are listed as "entity.field: count". Pets appears by its title, while ghost has
        // no metadata and falls back to its key.
        EXPECT_EQ(m_toasts, QStringList{c.message});
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM owner WHERE id = 3")), SqlValue(1));
        EXPECT_EQ(stored("pet", 4, "owner_id"), SqlValue(3));
        EXPECT_TRUE(audit().isEmpty());
        EXPECT_EQ(syncLogCount(), logBefore);
    }
}

// Pet 1 leads to owner 1; deleting the owner returns to pet 1, which no
// longer points at it.
TEST_F(EntityBrowserCreateTest, DeletingARecordReachedThroughALookupReturnsToTheOrigin) {
    open(1, QStringLiteral("pet"));
    // Following the lookup puts pet 1 on the back stack, which is where the delete returns to.
    EXPECT_FALSE(run(controller().openRelated(QStringLiteral("owner"), SqlValue(1))));
    ASSERT_EQ(controller().state().activeEntity, QStringLiteral("owner"));

    EXPECT_FALSE(run(controller().deleteSelected()));

    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("pet"));
    EXPECT_EQ(controller().state().selectedId, std::optional<SqlValue>(SqlValue(1)));
    // The return uses up the back entry, so a further Back cannot lead to pet 1 again.
    EXPECT_TRUE(controller().state().navStack.isEmpty());
    ASSERT_TRUE(controller().state().detailRecord);
    // The pet is shown as it is after the delete cleared its reference, not as it was when it was
    // left.
    EXPECT_TRUE(controller().state().detailRecord->value(QStringLiteral("owner_id")).isNull());
}

// The field-change actions that depended on the deleted record run once
// more with its former row.
TEST_F(EntityBrowserCreateTest, DeleteRecomputesTheFieldActionsOfTheFormerRow) {
    // The former row supplies :owner_id = 1 and :_id = 1, so "Olga" becomes "Olga-". A single dash
    // also shows that the action ran once.
    addAction("pet", "field_change", "owner_id",
              QStringLiteral("UPDATE owner SET name = name || '-' WHERE id = :owner_id AND :_id = 1"));
    open(1, QStringLiteral("pet"));

    EXPECT_FALSE(run(controller().deleteSelected()));

    EXPECT_EQ(count("pet"), 3);
    EXPECT_EQ(stored("owner", 1, "name"), SqlValue(QStringLiteral("Olga-")));
}

// Buttons: a draft has nothing to run on; a stored record runs the action,
// and a failing step undoes the steps before it.
TEST_F(EntityBrowserCreateTest, ActionButtonsRunOnTheStoredRecordAndReportFailures) {
    addButtonAction("pet", "rename", {QStringLiteral("UPDATE pet SET name = name || '!' WHERE id = :_id")});
    // The first step would succeed on its own; the second fails on a missing table, so a name of
    // "half" would reveal a step that was not undone.
    addButtonAction(
        "pet", "broken",
        {QStringLiteral("UPDATE pet SET name = 'half' WHERE id = :_id"), QStringLiteral("UPDATE nowhere SET x = 1")});
    open(1, QStringLiteral("pet"));
    const int relations = controller().state().relationsRefresh;

    EXPECT_FALSE(run(controller().runFormAction(QStringLiteral("rename"))));
    EXPECT_EQ(stored("pet", 1, "name"), SqlValue(QStringLiteral("Rex!")));
    // An action may change the record it runs on, so the detail has to show the new name, and the
    // relations counter goes up by one.
    EXPECT_EQ(controller().state().detailRecord->value(QStringLiteral("name")), SqlValue(QStringLiteral("Rex!")));
    EXPECT_EQ(controller().state().relationsRefresh, relations + 1);
    EXPECT_TRUE(m_toasts.isEmpty());

    EXPECT_FALSE(run(controller().runFieldAction(QStringLiteral("broken"))));
    // Still the result of "rename", not "half".
    EXPECT_EQ(stored("pet", 1, "name"), SqlValue(QStringLiteral("Rex!")));
    ASSERT_EQ(m_toasts.size(), 1);
    EXPECT_TRUE(m_toasts.front().startsWith(QStringLiteral("Action failed: "))) << m_toasts.front().toStdString();
    EXPECT_TRUE(m_toasts.front().contains(QStringLiteral("nowhere")));

    m_toasts.clear();
    // Passing false keeps the pet as a draft, although it has no required fields that would hold
    // back its insert.
    EXPECT_FALSE(run(controller().createRecord(false)));
    // Both entry points must refuse a draft, each with its own toast.
    for (bool form : {false, true}) {
        EXPECT_FALSE(run(form ? controller().runFormAction(QStringLiteral("rename"))
                              : controller().runFieldAction(QStringLiteral("rename"))));
    }
    EXPECT_EQ(m_toasts,
              (QStringList{QStringLiteral("Save the record first."), QStringLiteral("Save the record first.")}));
    // A second "!" here would mean that a button on the draft had reached the pet opened before
    // it.
    EXPECT_EQ(stored("pet", 1, "name"), SqlValue(QStringLiteral("Rex!")));
}
