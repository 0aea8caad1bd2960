/*
 * Runs a list of builder operations against a filled database and makes them fail at one statement
 * after another. SetUp creates two entities that refer to each other and metadata that names their
 * fields. The parameterized test then wraps the fixture's executor in a FailingExecutor, runs the
 * operation and compares snapshots taken before and after. A failed run must leave no trace, so
 * the next attempt can start from the same data without a new setup. The loop ends with the first
 * run in which the operation completes.
 */
#include "builder_repo_fixture.h"

#include "application/meta/meta_reference_maintenance_service.h"
#include "core/errors/app_exception.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One test parameter: the name becomes the test's suffix and its printed form, and run receives a
// repo whose executor may fail at a chosen statement.
struct Operation {
    const char* name;
    std::function<void(BuilderRepo&)> run;
};

// GoogleTest finds this by argument-dependent lookup, so a failing test prints the operation's
// name instead of the raw bytes of the struct.
void PrintTo(const Operation& c, std::ostream* os) { *os << c.name; }

// A database where every operation below has real work to do.
class BuilderRepoAtomicityTest : public BuilderRepoTest, public ::testing::WithParamInterface<Operation> {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        createCalendarAndResourceTables();
        BuilderRepo r = repo();
        r.createEntity(QStringLiteral("people"), QStringLiteral("people"), QStringLiteral("People"), false);
        r.createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"), false);
        // The operations below pass 1 as the field id of name and 2 as that of age, so these two
        // fields have to be created first and in this order.
        for (const char* f : {"name", "age"})
            r.createField(QStringLiteral("people"), QStringLiteral("people"), QString::fromLatin1(f), {},
                          QStringLiteral("text"), 0, false, false);
        r.createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("person_id"), {},
                      QStringLiteral("int"), 0, false, false);
        // The two lookups, like the two relations after them, point in opposite directions, so
        // work on people meets references it owns as well as references that orders holds to it.
        r.saveLookup(QStringLiteral("orders"), QStringLiteral("person_id"), QStringLiteral("people"),
                     QStringLiteral("name"));
        r.saveLookup(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("orders"), QStringLiteral("id"));
        r.saveRelation(QStringLiteral("people"), QStringLiteral("Orders"), QStringLiteral("orders"),
                       QStringLiteral("person_id"), QStringLiteral("{\"columns\":[\"person_id\"],\"totals\":[]}"), 0);
        r.saveRelation(QStringLiteral("orders"), QStringLiteral("By name"), QStringLiteral("people"),
                       QStringLiteral("name"), QStringLiteral("{\"columns\":[\"name\"],\"totals\":[]}"), 0);
        r.saveFormula(QStringLiteral("people"), QStringLiteral("name"), QStringLiteral("1"));
        r.upsertActionRule(QStringLiteral("people"), QStringLiteral("greet"), QStringLiteral("create"),
                           QStringLiteral("[]"));
        r.upsertFormAction(QStringLiteral("people"), QStringLiteral("greet"), QStringLiteral("Greet"), 0, true, {});
        r.insertRule(QStringLiteral("people"), QStringLiteral("record"), {}, QStringLiteral("[\"name\"]"),
                     QStringLiteral("1 = 0"), {}, true, 0);
        // The preset of orders lists a column "gone" that is not one of its fields, which gives
        // repairMetaReferences something to repair. The other rows name people or its age field,
        // so deleting either has references to deal with.
        run(QStringLiteral(
            "INSERT INTO people (name, age) VALUES ('Ann', '30'), ('Bob', '41');"
            "INSERT INTO orders (person_id) VALUES (1), (2);"
            "INSERT INTO view_preset (entity_key, name, columns_json) VALUES ('people', 'Base', '[\"name\",\"age\"]'),"
            " ('rel|people|orders|person_id||||', 'Base', '[\"person_id\"]'), ('orders', 'Base', '[\"gone\"]');"
            "INSERT INTO view_preset_active VALUES ('people', 1);"
            "INSERT INTO meta_autofill (entity_key, target_field, trigger_field, kind, lookup_entity, lookup_field, "
            "source_field) VALUES ('orders', 'person_id', 'person_id', 'from_lookup', 'people', 'id', 'age');"
            "INSERT INTO meta_crossfilter (entity_key, field_a, field_b, b_entity, b_pk_field, a_field_in_b) VALUES "
            "('orders', 'person_id', 'person_id', 'people', 'id', 'name');"
            "INSERT INTO calendar_view (id, name) VALUES (1, 'Birthdays');"
            "INSERT INTO calendar_source (calendar_view_id, entity_key, start_field) VALUES (1, 'people', 'age');"
            "INSERT INTO resource_rule (id, name, entity_key, start_field) VALUES (1, 'Rule', 'people', 'age');"
            "INSERT INTO resource_rule_item (rule_id, resource_entity_key, capacity_field) VALUES (1, 'people', "
            "'age');"));
    }
};

// Makes each statement of the operation fail in turn (the statement after the
// last one lets it succeed): every failure must leave the whole database as
// it was, the metadata version stamp included.
TEST_P(BuilderRepoAtomicityTest, AFailureAtAnyStatementLeavesTheDatabaseAsItWas) {
    // Counts the statements that may run before the injected failure. An operation of three
    // statements fails with 0, 1 and 2 and completes with 3, so the value left after the loop is
    // the number of statements it ran.
    int failAt = 0;
    for (;; ++failAt) {
        // Bounds the loop, which would otherwise never end for an operation that keeps reaching
        // the injected failure.
        ASSERT_LT(failAt, 500) << "the operation never succeeded";
        // Taken through the fixture and not through the failing executor, so reading the snapshot
        // does not use up any of the statements counted by failAt.
        const QStringList before = snapshot();
        FailingExecutor failing(exec(), failAt);
        BuilderRepo r(failing);
        try {
            GetParam().run(r);
        } catch (const AppException& e) {
            // An AppException of another kind, such as a refused argument, would also leave the
            // database unchanged and pass for a rollback, so only the injected one is accepted.
            ASSERT_EQ(e.message(), QStringLiteral("injected failure")) << e.message().toStdString();
            EXPECT_EQ(snapshot(), before) << "after failing: " << failing.failedSql().toStdString();
            continue;
        }
        // Guards the test itself: an operation that had nothing to do would pass the rollback
        // checks without proving anything.
        EXPECT_NE(snapshot(), before) << "the operation changed nothing";
        break;
    }
    EXPECT_GE(failAt, 2) << "the change and its stamp";
}

// At namespace scope, so the lambdas below can use it without a capture and still convert to the
// run member.
const QString kPeople = QStringLiteral("people");

// The last argument turns the operation's name into the test name, so names must be unique and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Operations, BuilderRepoAtomicityTest,
    ::testing::Values(
        Operation{"createEntity",
                  [](BuilderRepo& r) {
                      r.createEntity(QStringLiteral("shops"), QStringLiteral("shops"), QStringLiteral("Shops"), true);
                  }},
        Operation{"deleteEntity", [](BuilderRepo& r) { r.deleteEntity(kPeople); }},
        Operation{"cleanupEntityMeta", [](BuilderRepo& r) { r.cleanupEntityMeta(kPeople); }},
        Operation{"createField",
                  [](BuilderRepo& r) {
                      r.createField(kPeople, kPeople, QStringLiteral("city"), {}, QStringLiteral("text"), 3, false,
                                    false);
                  }},
        Operation{"renameField",
                  [](BuilderRepo& r) {
                      r.renameField(kPeople, kPeople, 1, QStringLiteral("name"), QStringLiteral("full_name"));
                  }},
        Operation{"deleteField", [](BuilderRepo& r) { r.deleteField(kPeople, QStringLiteral("age"), 2); }},
        Operation{"updateFieldSortOrder", [](BuilderRepo& r) { r.updateFieldSortOrder(1, 7); }},
        Operation{"upsertFormAction",
                  [](BuilderRepo& r) {
                      // SetUp already made an action "greet" for people, so this run takes the
                      // update side of the upsert with new values for each setting.
                      r.upsertFormAction(kPeople, QStringLiteral("greet"), QStringLiteral("Hello"), 2, false, 80.0);
                  }},
        Operation{"deleteFormAction", [](BuilderRepo& r) { r.deleteFormAction(kPeople, QStringLiteral("greet")); }},
        Operation{"repairMetaReferences", [](BuilderRepo& r) { r.repairMetaReferences(); }}),
    [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
