/*
 * Checks the small amount of logic that the entity and resource rule descriptions carry
 * themselves. For entities that is finding a field by name and choosing the fields a user has to
 * fill in. For resource rules it is copying a rule with a new list of items while the original
 * stays as it was.
 */
#include "core/errors/app_exception.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/resource_rule_meta.h"

#include <gtest/gtest.h>

namespace {

// Sets just what the lookup and the required-field rule depend on. The label repeats the name and
// everything else keeps its default.
FieldMeta field(const char* name, bool nullable, bool readonly) {
    FieldMeta f;
    f.name = QLatin1String(name);
    f.label = QLatin1String(name);
    f.isNullable = nullable;
    f.isReadonly = readonly;
    return f;
}

}  // namespace

TEST(EntityMeta, FieldLookupAndRequiredFields) {
    EntityMeta e;
    e.primaryKey = QStringLiteral("pk");
    // Each field fails the rule for required fields in a different way or passes it: pk is the
    // primary key, c is nullable, d is read-only, and b and e pass. The second b repeats a name
    // with opposite flags, so that picking the wrong one is noticed.
    e.fields = {field("pk", false, false), field("b", false, false), field("c", true, false),
                field("d", false, true),   field("e", false, false), field("b", true, true)};
    EXPECT_TRUE(e.hasField(QStringLiteral("c")));
    EXPECT_FALSE(e.hasField(QStringLiteral("C")));
    EXPECT_FALSE(e.field(QStringLiteral("b")).isNullable);  // the first of that name
    try {
        // A lookup that finds nothing throws, so callers unsure of a name should ask hasField
        // first, which is case-sensitive.
        e.field(QStringLiteral("missing"));
        ADD_FAILURE() << "no error";
    } catch (const StateError& error) {
        EXPECT_EQ(error.toString(), QStringLiteral("Bad state: No element"));
    }
    QStringList required;
    for (const FieldMeta& f : e.requiredFields()) required << f.name;
    // The fields keep their order, and b appears once: its second entry is nullable and read-only
    // and is judged by its own flags.
    EXPECT_EQ(required, (QStringList{"b", "e"}));
}

TEST(ResourceRuleMeta, CopyWithReplacesOnlyItems) {
    ResourceRuleMeta rule;
    rule.id = 3;
    rule.name = QStringLiteral("Rooms");
    rule.entityKey = QStringLiteral("booking");
    rule.startField = QStringLiteral("start");
    rule.endField = QStringLiteral("end");
    rule.conflictPolicy = ResourceConflictPolicy::Warning;
    rule.items = {{.resourceEntityKey = QStringLiteral("room"), .resourceField = QStringLiteral("room_id")}};
    // Differs from the old item in entity and field and also sets a capacity field, so a copy that
    // merged old and new items would not compare equal.
    const QList<ResourceRuleItemMeta> items{{.resourceEntityKey = QStringLiteral("desk"),
                                             .resourceField = QStringLiteral("desk_id"),
                                             .capacityField = QStringLiteral("cap")}};
    const ResourceRuleMeta copy = rule.copyWith(items);
    EXPECT_EQ(copy.items, items);
    ResourceRuleMeta expected = rule;
    expected.items = items;
    EXPECT_EQ(copy, expected);
    // The original must keep its one room item, which shows that the copy does not share its
    // changes with it.
    EXPECT_EQ(rule.items.size(), 1);
    EXPECT_EQ(rule.items[0].resourceEntityKey, QStringLiteral("room"));
}
