/*
 * Checks the text key that relationScopeKey builds from a parent entity's name and one collection
 * relation. A table of relations, some with a parent field, a link entity or a filter set, is run
 * for the parent "customer", and both the exact text and the number of parts are compared.
 */
#include "application/relations/relation_scope_key.h"

#include <gtest/gtest.h>

namespace {

struct ScopeCase {
    const char* name;
    CollectionRelationMeta relation;
    const char* expected;
};

CollectionRelationMeta relation(const char* child, const char* foreignKey) {
    CollectionRelationMeta r;
    r.childEntity = QLatin1String(child);
    r.foreignKeyInChild = QLatin1String(foreignKey);
    return r;
}

TEST(RelationScopeKeyTest, EightPartsWithMissingOnesEmpty) {
    CollectionRelationMeta byField = relation("ticket", "customer_code");
    byField.parentField = QStringLiteral("code");
    CollectionRelationMeta linked = relation("tag", "id");
    // A link entity fills the last three parts with its own name and its two fields; the fifth
    // part, kept for the parent field, stays empty.
    linked.via = RelationVia{QStringLiteral("customer_tag"), QStringLiteral("customer_id"), QStringLiteral("tag_id")};
    // Display fields, filters and presets are no part of the key.
    CollectionRelationMeta filtered = relation("orders", "customer_id");
    filtered.extraFilter = FilterSpec{QStringLiteral("status"), FilterOp::Eq, MetaJson::Json("open")};
    filtered.displayFields = {QStringLiteral("title")};
    const ScopeCase cases[] = {
        {"direct", relation("orders", "customer_id"), "rel|customer|orders|customer_id||||"},
        {"parent field", byField, "rel|customer|ticket|customer_code|code|||"},
        {"link entity", linked, "rel|customer|tag|id||customer_tag|customer_id|tag_id"},
        {"extra filter", filtered, "rel|customer|orders|customer_id||||"},
    };
    for (const ScopeCase& c : cases) {
        const QString key = relationScopeKey(QStringLiteral("customer"), c.relation);
        EXPECT_EQ(key, QLatin1String(c.expected)) << c.name;
        // split keeps empty parts, so a key that ends in four bars still counts eight.
        EXPECT_EQ(key.split(QLatin1Char('|')).size(), 8) << c.name;
    }
}

}  // namespace
