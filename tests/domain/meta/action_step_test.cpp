/*
 * Pins how an SQL action step is read from stored JSON and written back. Reading takes several
 * spellings of a key and turns plain values into text, and it refuses anything that is not a step
 * of type "sql" with a statement in it. Writing uses one spelling per key, so a step that has been
 * read and written once reads back equal to itself.
 */
#include "domain/meta/action_step.h"

#include <gtest/gtest.h>

namespace {

std::optional<ActionStep> read(const char* text) { return ActionStep::fromJson(MetaJson::Json::parse(text)); }

}  // namespace

// The type must be exactly "sql", and the statement must be present and more than blanks. An array
// or a bare string is refused with no result, not with an exception.
TEST(ActionStep, RejectsStepsThatAreNotSql) {
    for (const char* text : {R"({"type":"sql","sql":"  "})", R"({"type":"SQL","sql":"S"})", R"({"sql":"S"})",
                             R"({"type":"sql"})", R"({"type":"sql","sql":null})", R"(["sql","S"])", R"("S")"})
        EXPECT_EQ(read(text), std::nullopt) << text;
}

TEST(ActionStep, ReadsKeysBeforeAliasesAndTextForms) {
    // Where both spellings are present, the underscored key wins: "_target" gives a, not b. A null
    // counts as absent, so "_where" gives way to "where". Numbers become text, 5 to "5".
    const auto step = read(R"({"type":"sql","sql":" UPDATE t SET a = 1 ","_target":"a","target_field":"b",
        "target_entity":"t","_where":null,"where":"id = :_id","_delete_entity":5,"_repeat_n":3,
        "insert_fields":{"z":"1","a":null,"n":2},"_label":"Mine","_expr":"x"})");
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->type, QStringLiteral("sql"));
    EXPECT_EQ(step->sql, QStringLiteral(" UPDATE t SET a = 1 "));
    EXPECT_EQ(step->targetField, QStringLiteral("a"));
    EXPECT_EQ(step->targetEntity, QStringLiteral("t"));
    EXPECT_EQ(step->where, QStringLiteral("id = :_id"));
    EXPECT_EQ(step->deleteEntity, QStringLiteral("5"));
    EXPECT_EQ(step->deleteWhere, std::nullopt);
    EXPECT_EQ(step->insertEntity, std::nullopt);
    EXPECT_EQ(step->repeatN, QStringLiteral("3"));
    // Fields keep the order of the JSON text, z before a, and a null value becomes an empty string
    // instead of dropping the field.
    EXPECT_EQ(step->insertFields, (ActionStep::InsertFields{{"z", "1"}, {"a", ""}, {"n", "2"}}));

    // Written back with the underscored keys only, in their fixed order.
    EXPECT_EQ(MetaJson::encode(step->toJson()),
              QStringLiteral(R"({"type":"sql","sql":" UPDATE t SET a = 1 ","_target":"a","_target_entity":"t",)"
                             R"("_where":"id = :_id","_delete_entity":"5","_insert_fields":{"z":"1","a":"","n":"2"},)"
                             R"("_repeat_n":"3"})"));
    EXPECT_EQ(ActionStep::fromJson(step->toJson()), step);
}

TEST(ActionStep, InsertFieldsOnlyFromAnObject) {
    // An "_insert_fields" of the wrong type gives none, and since it is not null the alias beside
    // it is not consulted. An empty object is different from none: it reads as an empty list of
    // fields.
    EXPECT_EQ(read(R"({"type":"sql","sql":"S","_insert_fields":["a"]})")->insertFields, std::nullopt);
    EXPECT_EQ(read(R"({"type":"sql","sql":"S","_insert_fields":"x","insert_fields":{"a":"1"}})")->insertFields,
              std::nullopt);
    EXPECT_EQ(read(R"({"type":"sql","sql":"S","_insert_fields":{}})")->insertFields, ActionStep::InsertFields{});
    EXPECT_EQ(MetaJson::encode(read(R"({"type":"sql","sql":"S"})")->toJson()),
              QStringLiteral(R"({"type":"sql","sql":"S"})"));
}
