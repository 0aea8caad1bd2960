/*
 * Checks the logic behind the rule and item forms on metadata alone, without a database.
 * ruleRegistry supplies a small set of tables, and the tests compare which fields are offered, how
 * tables are sorted and how a capacity text is read. The form tests then build RuleForm and
 * ItemForm from stored values, some of them stale, and check what is kept, what falls back to a
 * default and whether the result can be saved.
 */
#include "application/resource_booking/item_form.h"
#include "application/resource_booking/resource_rule_fields.h"
#include "application/resource_booking/rule_form.h"

#include <gtest/gtest.h>

namespace {

using Type = FieldType;

// The label is the name in upper case, so a result that mixed up the two would fail the
// comparisons by name.
FieldMeta field(const char* name, Type type) {
    FieldMeta f;
    f.name = QString::fromUtf8(name);
    f.label = f.name.toUpper();
    f.type = type;
    return f;
}

// Key and title are separate here, unlike the table name, because sorting by title has to be told
// apart from sorting by key.
EntityMeta entity(const char* key, const char* title, QList<FieldMeta> fields, QList<LookupFieldMeta> lookups = {}) {
    EntityMeta e;
    e.entityKey = e.tableName = QString::fromUtf8(key);
    e.title = QString::fromUtf8(title);
    e.fields = std::move(fields);
    e.lookups = std::move(lookups);
    return e;
}

LookupFieldMeta lookup(const char* field, const char* target) {
    LookupFieldMeta l;
    l.fieldName = QString::fromUtf8(field);
    l.lookupEntity = QString::fromUtf8(target);
    return l;
}

// Keeps the order of the list, so comparisons through it check the order of the fields as well.
QStringList names(const QList<FieldMeta>& fields) {
    QStringList out;
    for (const FieldMeta& f : fields) out << f.name;
    return out;
}

// A null pointer becomes an empty optional. Converting it straight to QString would give an
// optional that holds an empty string, which is not equal to std::nullopt.
std::optional<QString> opt(const char* name) {
    return name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt;
}

// Bookings "b" (with lookups into rooms), tables "a_plain" (no date
// field) and "rooms", "desks" with numeric fields.
MetaRegistry ruleRegistry() {
    MetaRegistry r;
    // The lookups name room2 before room, the reverse of the field order, and the one into desks
    // names a field that b does not have.
    r.insert(QStringLiteral("b"),
             entity("b", "Bookings",
                    {field("id", Type::Int), field("title", Type::Text), field("starts", Type::Datetime),
                     field("day", Type::Date), field("ends", Type::DatetimeTz), field("room", Type::Int),
                     field("room2", Type::Int), field("desk", Type::Int), field("minutes", Type::Real),
                     field("qty", Type::Int)},
                    {lookup("room2", "rooms"), lookup("room", "rooms"), lookup("gone", "desks")}));
    // The smallest key has the title "Zeta", so an order by key and an order by title give
    // different results.
    r.insert(QStringLiteral("a_plain"), entity("a_plain", "Zeta", {field("id", Type::Int), field("n", Type::Text)}));
    r.insert(QStringLiteral("rooms"),
             entity("rooms", "Rooms", {field("id", Type::Int), field("seats", Type::Int), field("name", Type::Text)}));
    r.insert(QStringLiteral("desks"), entity("desks", "desks", {field("id", Type::Int), field("size", Type::Real)}));
    return r;
}

TEST(ResourceRuleFieldsTest, ResourceFieldCandidates) {
    const MetaRegistry r = ruleRegistry();
    // Without a usable lookup into the resource table, the integer fields of the booking table are
    // offered instead. minutes is Real and therefore missing from those lists, although
    // numericFields below includes it.
    struct Case {
        const char* name;
        const char* resourceTable;
        QStringList expected;
    } cases[] = {
        // Only the lookups into the table, in field order (not lookup order).
        {"lookups into the resource table", "rooms", {"room", "room2"}},
        // A lookup whose field the table lacks counts as none.
        {"lookup of a missing field", "desks", {"id", "room", "room2", "desk", "qty"}},
        {"lookups point elsewhere", "a_plain", {"id", "room", "room2", "desk", "qty"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(ResourceRuleFields::resourceFieldsFor(r.value("b"), QString::fromUtf8(c.resourceTable))),
                  c.expected)
            << c.name;
    }
    // Date, Datetime and DatetimeTz all count as date fields and keep their field order.
    EXPECT_EQ(names(ResourceRuleFields::dateFields(r.value("b"))), (QStringList{"starts", "day", "ends"}));
    EXPECT_EQ(names(ResourceRuleFields::numericFields(r.value("b"))),
              (QStringList{"id", "room", "room2", "desk", "minutes", "qty"}));
}

TEST(ResourceRuleFieldsTest, TablesByTitleInCodeUnitOrder) {
    MetaRegistry r = ruleRegistry();
    // Two additions for the edges of the sort: a title that starts beyond ASCII, and a second
    // "Rooms" under the key d, which has to come before the key rooms.
    r.insert(QStringLiteral("c"), entity("c", "Ärger", {}));
    r.insert(QStringLiteral("d"), entity("d", "Rooms", {}));
    QStringList keys;
    for (const ResourceRuleFields::Table& t : ResourceRuleFields::tablesByTitle(r)) keys << t.entityKey;
    // Upper-case Latin, then lower-case, then letters beyond ASCII; equal
    // titles by key.
    EXPECT_EQ(keys, (QStringList{"b", "d", "rooms", "a_plain", "desks", "c"}));
    // A rule may name a table that is no longer in the registry; the key then serves as the title.
    EXPECT_EQ(ResourceRuleFields::tableTitle(r, QStringLiteral("gone")), QStringLiteral("gone"));
}

TEST(ResourceRuleFieldsTest, CapacityTexts) {
    // readable tells an empty text from a wrong one, as value is empty for both: "" means no
    // capacity was given, "abc" is an error. Zero and negative numbers are accepted at this stage.
    // "1O" ends in the letter O.
    struct Case {
        const char* text;
        bool readable;
        std::optional<qint64> value;
    } cases[] = {
        {"5", true, 5},
        {" 5 ", true, 5},
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"0", true, 0},
        {"-3", true, -3},
        {"2.5", false, std::nullopt},
        {"1O", false, std::nullopt},
        {"abc", false, std::nullopt},
        {"1,5", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const ResourceRuleFields::Capacity read = ResourceRuleFields::readCapacity(QString::fromUtf8(c.text));
        EXPECT_EQ(read.readable, c.readable) << c.text;
        EXPECT_EQ(read.value, c.value) << c.text;
    }
}

TEST(RuleFormTest, NormalizeFitsTheFieldsToTheTable) {
    const MetaRegistry r = ruleRegistry();
    // An unusable start is replaced by the first date field, here starts, while an unusable end or
    // duration is simply cleared. A table without date fields, or one that is gone, leaves no
    // start.
    struct Case {
        const char* name;
        const char* table;
        const char *start, *end, *duration;
        const char *expStart, *expEnd, *expDuration;
    } cases[] = {
        {"kept", "b", "day", "ends", "minutes", "day", "ends", "minutes"},
        {"start no longer a date", "b", "title", "ends", nullptr, "starts", "ends", nullptr},
        {"end not a date, duration not numeric", "b", "starts", "room", "title", "starts", nullptr, nullptr},
        {"missing fields", "b", "gone", "gone", "gone", "starts", nullptr, nullptr},
        {"table without dates", "a_plain", "starts", "ends", "minutes", nullptr, nullptr, nullptr},
        {"table gone", "nope", "starts", "ends", "minutes", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ResourceRuleMeta rule;
        rule.entityKey = QString::fromUtf8(c.table);
        rule.startField = QString::fromUtf8(c.start);
        rule.endField = opt(c.end);
        rule.durationField = opt(c.duration);
        const RuleForm form(r, rule);
        EXPECT_EQ(form.startField(), opt(c.expStart)) << c.name;
        EXPECT_EQ(form.endField(), opt(c.expEnd)) << c.name;
        EXPECT_EQ(form.durationField(), opt(c.expDuration)) << c.name;
        // A start field is what makes the form savable; the cases without an end and a duration
        // can be saved too.
        EXPECT_EQ(form.canSave(), c.expStart != nullptr) << c.name;
    }
}

TEST(RuleFormTest, NewRuleStartsOnTheSmallestKeyAndAnotherTableClearsEndAndDuration) {
    MetaRegistry r = ruleRegistry();
    // The smallest key, though "Bookings" sorts first by title.
    r.insert(QStringLiteral("a_dates"), entity("a_dates", "Visits", {field("at", Type::Date), field("n", Type::Int)}));
    // No stored rule is given, so the form chooses the table and its first date field itself.
    RuleForm form(r, std::nullopt);
    EXPECT_EQ(form.entityKey(), QStringLiteral("a_dates"));
    EXPECT_EQ(form.startField(), opt("at"));

    // Fills in all three fields on b first, so that the next change of table has something to
    // clear.
    form.chooseTable(QStringLiteral("b"));
    form.setStartField(opt("day"));
    form.setEndField(opt("ends"));
    form.setDurationField(opt("minutes"));
    form.chooseTable(QStringLiteral("a_dates"));
    EXPECT_EQ(form.startField(), opt("at"));
    EXPECT_EQ(form.endField(), std::nullopt);
    EXPECT_EQ(form.durationField(), std::nullopt);
    // Holds because end and duration are both unset after the change.
    EXPECT_TRUE(form.lacksEnd());

    form.setDurationField(opt("n"));
    // A name of blanks is replaced by the default name, and the draft takes over the duration
    // chosen just before.
    const RuleDraft draft = form.draft(QStringLiteral("   "), false, ResourceConflictPolicy::Warning);
    EXPECT_EQ(draft, (RuleDraft{QStringLiteral("Resource rule"), QStringLiteral("a_dates"), QStringLiteral("at"),
                                std::nullopt, opt("n"), false, ResourceConflictPolicy::Warning}));
    // Blanks around a real name are trimmed.
    EXPECT_EQ(form.draft(QStringLiteral("  Rooms "), true, ResourceConflictPolicy::Allow).name,
              QStringLiteral("Rooms"));
}

TEST(ItemFormTest, NormalizeAndTableChange) {
    const MetaRegistry r = ruleRegistry();
    ResourceRuleItemMeta item;
    item.resourceEntityKey = QStringLiteral("rooms");
    item.resourceField = QStringLiteral("room2");
    item.capacityField = QStringLiteral("seats");
    item.usageQuantityField = QStringLiteral("qty");
    // room2 is the second candidate for rooms, so finding it again shows that a valid stored field
    // is kept and not reset to the first.
    ItemForm form(r, QStringLiteral("b"), item);
    EXPECT_EQ(form.resourceField(), opt("room2"));
    EXPECT_EQ(form.capacityField(), opt("seats"));
    EXPECT_EQ(form.usageQuantityField(), opt("qty"));

    // Another resource table: its first candidate, no capacity field; the
    // usage field (of the booking table) stays.
    form.chooseTable(QStringLiteral("desks"));
    // No existing field of b looks up desks, so the integer fields are the candidates and id comes
    // first. room2 is among them too, yet choosing a table starts over instead of keeping it.
    EXPECT_EQ(form.resourceField(), opt("id"));
    EXPECT_EQ(form.capacityField(), std::nullopt);
    EXPECT_EQ(form.usageQuantityField(), opt("qty"));

    // Stale names: a resource field no candidate has, a capacity field that
    // is text, a usage field that is not numeric.
    item.resourceField = QStringLiteral("desk");
    item.capacityField = QStringLiteral("name");
    item.usageQuantityField = QStringLiteral("title");
    // desk is an integer field but no lookup into rooms, so the first lookup field, room, takes
    // its place. The two optional fields have no such fallback and become empty.
    const ItemForm stale(r, QStringLiteral("b"), item);
    EXPECT_EQ(stale.resourceField(), opt("room"));
    EXPECT_EQ(stale.capacityField(), std::nullopt);
    EXPECT_EQ(stale.usageQuantityField(), std::nullopt);

    // A booking table without candidates cannot be saved.
    const ItemForm none(r, QStringLiteral("a_plain"), std::nullopt);
    // Without a stored item the form picks the resource table itself; a_plain is the smallest key
    // and also the booking table here.
    EXPECT_EQ(none.resourceEntityKey(), QStringLiteral("a_plain"));
    EXPECT_TRUE(none.canSave());  // a_plain's int id is a candidate
    // Works on a copy with a table whose single field is text, so that no candidate for the
    // resource field remains.
    MetaRegistry noInts = r;
    noInts.insert(QStringLiteral("t"), entity("t", "Texts", {field("s", Type::Text)}));
    const ItemForm empty(noInts, QStringLiteral("t"), std::nullopt);
    EXPECT_FALSE(empty.canSave());
}

}  // namespace
