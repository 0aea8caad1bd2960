/*
 * Checks which child rows may be attached to a parent row, and how a parent value is tested
 * against a single filter condition. The fixture extends the country and city tables, and its
 * helper turns a relation, a base filter and cross filters into an AttachCandidates input, runs
 * the resulting conditions as a lookup query and returns the ids in order. The other tests ask
 * AttachCandidates directly, without listing rows. Filter fields starting with self: concern the
 * candidate, while plain and lookup: fields concern the parent.
 */
#include "application/relations/attach_candidates.h"

#include "../records/lookup_candidate_fixture.h"
#include "support/filter_group_json.h"

#include <gtest/gtest.h>

namespace {

// Countries with a flag (Norway 1, Sweden 0, Finland none); cities with a
// country, and four without one: Nowhere (active), Paris (inactive), Riga
// and Rome (active). Cities sort by name.
class AttachCandidatesTest : public LookupCandidateTest {
protected:
    // The base set-up has to run first, because the statements below change tables that must
    // already exist.
    void SetUp() override {
        LookupCandidateTest::SetUp();
        // The column has to exist before the updates fill it. Finland gets no update, so its flag
        // stays NULL, which the case of a skipped cross filter relies on. Rome has a lower id than
        // Riga, so a result ending in 9, 8 proves name order rather than id order.
        for (const char* sql : {
                 "ALTER TABLE countries ADD COLUMN flag INTEGER",
                 "UPDATE countries SET flag = 1 WHERE id = 1",
                 "UPDATE countries SET flag = 0 WHERE id = 2",
                 "INSERT INTO cities VALUES (7, 'Paris', NULL, 0), (8, 'Rome', NULL, 1), (9, 'Riga', NULL, 1)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        // value() hands back a copy, so the extended entity has to be inserted again under its
        // key, or the registry would not know the new column.
        EntityMeta countries = m_registry->value(QStringLiteral("countries"));
        FieldMeta flag;
        flag.name = QStringLiteral("flag");
        flag.type = FieldType::Int;
        countries.fields.append(flag);
        m_registry->insert(countries.entityKey, countries);
        // Comes last, so that the registry given to the repository already holds the flag field.
        m_repo->setRegistry(m_registry);
    }

    static CollectionRelationMeta cityRelation(std::optional<FilterSpec> extra = std::nullopt) {
        CollectionRelationMeta r;
        r.name = QStringLiteral("Cities");
        r.childEntity = QStringLiteral("cities");
        r.foreignKeyInChild = QStringLiteral("country");
        r.extraFilter = std::move(extra);
        return r;
    }

    // The cities that may be attached to country `parent`, in order.
    QList<qint64> attachable(qint64 parent, const std::optional<FilterGroup>& base,
                             const CollectionRelationMeta& relation, const QList<CrossFilterGroup>& cross = {}) {
        // A copy again, so that the filters of one case do not reach the registry and the cases
        // after it.
        EntityMeta child = m_registry->value(QStringLiteral("cities"));
        child.crossFilters = cross;
        // The lookup and the input below carry the same base filter. It has to be set before child
        // goes into the input and before lookupOn picks the lookup out of it.
        for (LookupFieldMeta& lookup : child.lookups)
            if (lookup.fieldName == QLatin1String("country")) lookup.baseFilter = base;
        AttachCandidates::Input input;
        input.child = child;
        input.relation = relation;
        input.attachValue = SqlValue(parent);
        input.lookup = AttachCandidates::lookupOn(child, relation.foreignKeyInChild);
        input.baseFilter = base;
        input.parentEntityKey = QStringLiteral("countries");
        LookupRowsRequest request;
        request.columns = {QStringLiteral("id")};
        // The request carries no other restriction, so these conditions decide which cities are
        // missing from the result.
        request.conditions = AttachCandidates(*m_repo, input).conditions();
        const LookupRowsPage page = EntityRepoLookupQuery(*m_repo).rowsPage(QStringLiteral("cities"), request, 1000, 0);
        QList<qint64> ids;
        for (const SqlRow& row : page.rows) ids.append(*row.value(QStringLiteral("id")).asInteger());
        return ids;
    }
};

// Ties a city's active column to the flag of the parent country. With And, Norway's flag 1 leaves
// the active cities 6, 9 and 8; with Or, Sweden's flag 0 leaves the inactive Paris, 7.
CrossFilterGroup flagCross(FilterGroupOp op = FilterGroupOp::And) {
    return CrossFilterGroup{QStringLiteral("active"), QStringLiteral("country"), op,
                            BToAResolver{QStringLiteral("countries"), QStringLiteral("id"), QStringLiteral("flag")}};
}

}  // namespace

// The cases share the same four free cities, 6, 7, 9 and 8 in name order, so an expected list
// shows which of them the filters took away.
TEST_F(AttachCandidatesTest, RelationAndParentGiveTheAttachableChildren) {
    struct Case {
        const char* name;
        qint64 parent;
        const char* base;
        std::optional<FilterSpec> extra;
        QList<CrossFilterGroup> cross;
        QList<qint64> expected;
    };
    const FilterSpec active{QStringLiteral("active"), FilterOp::Eq, MetaJson::Json(1)};
    // A parent condition admits or blocks the whole list, while a self: condition picks rows. With
    // parent 1, Norway, the condition name = Sweden empties the list although three cities are
    // active. An lt or inList condition on the parent counts as met even though Norway is neither
    // below A nor in the list. Paris has no country and still passes country.name ne Norway. In
    // the last case Norway meets the parent condition, ne Rome drops 8, and the active filter and
    // the flag both drop 7, leaving 6 and 9.
    const QList<Case> cases{
        {"children with a parent are never offered", 1, "", std::nullopt, {}, {6, 7, 9, 8}},
        {"the extra filter", 1, "", active, {}, {6, 9, 8}},
        {"and: the parent fails its condition, nothing is offered",
         1,
         R"({"op":"and","items":[{"field":"name","op":"eq","value":"Sweden"},{"field":"self:active","op":"eq","value":1}]})",
         std::nullopt,
         {},
         {}},
        {"and: the parent meets it, the candidate condition holds",
         2,
         R"({"op":"and","items":[{"field":"lookup:name","op":"eq","value":"Sweden"},{"field":"self:active","op":"eq","value":1}]})",
         std::nullopt,
         {},
         {6, 9, 8}},
        {"or: only candidate conditions, their union",
         1,
         R"({"op":"or","items":[{"field":"self:name","op":"eq","value":"Paris"},{"field":"self:name","op":"like","value":"Ro%"}]})",
         std::nullopt,
         {},
         {7, 8}},
        {"or: no parent condition holds, nothing is offered",
         1,
         R"({"op":"or","items":[{"field":"name","op":"eq","value":"Sweden"},{"field":"name","op":"like","value":"Fin%"}]})",
         std::nullopt,
         {},
         {}},
        {"parent-side lt and inList count as met",
         1,
         R"({"op":"and","items":[{"field":"name","op":"lt","value":"A"},{"field":"name","op":"inList","value":["x"]}]})",
         std::nullopt,
         {},
         {6, 7, 9, 8}},
        {"a dotted candidate condition over the child's lookup",
         1,
         R"({"op":"and","items":[{"field":"self:country.name","op":"ne","value":"Norway"},{"field":"self:active","op":"eq","value":0}]})",
         std::nullopt,
         {},
         {7}},
        {"an and cross filter: the parent's flag", 1, "", std::nullopt, {flagCross()}, {6, 9, 8}},
        {"an and cross filter: a parent without a value skips it", 3, "", std::nullopt, {flagCross()}, {6, 7, 9, 8}},
        {"an or cross filter", 2, "", std::nullopt, {flagCross(FilterGroupOp::Or)}, {7}},
        {"all together, in order",
         1,
         R"({"op":"and","items":[{"field":"name","op":"eq","value":"Norway"},{"field":"self:name","op":"ne","value":"Rome"}]})",
         active,
         {flagCross()},
         {6, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attachable(c.parent, group(c.base), cityRelation(c.extra), c.cross), c.expected) << c.name;
}

TEST_F(AttachCandidatesTest, ParentConditionsCountOnlyWhenTheLookupPointsToTheParent) {
    // The same failing condition over a lookup to another entity admits all.
    EntityMeta child = m_registry->value(QStringLiteral("cities"));
    const std::optional<FilterGroup> base =
        group(R"({"op":"and","items":[{"field":"name","op":"eq","value":"Sweden"}]})");
    AttachCandidates::Input input;
    input.child = child;
    input.relation = cityRelation();
    input.attachValue = SqlValue(qint64(1));
    // Built by hand to point at statuses, while the parent entity stays countries. Parent key 1
    // then says nothing about the lookup's target, so name = Sweden must not be checked against
    // Norway.
    input.lookup =
        LookupFieldMeta{QStringLiteral("country"), QStringLiteral("statuses"), QStringLiteral("name"), base, false};
    input.baseFilter = base;
    input.parentEntityKey = QStringLiteral("countries");
    AttachCandidates candidates(*m_repo, input);
    // The unprefixed field name lands on the lookup side, and the candidate side stays empty.
    EXPECT_EQ(candidates.lookupScopedFilters().size(), 1);
    EXPECT_TRUE(candidates.selfScopedFilters().isEmpty());
    EXPECT_TRUE(candidates.parentAllowsBaseFilter(candidates.lookupScopedFilters(), FilterGroupOp::And));
    // Only the target entity changes, so the opposite answer below comes from the lookup now
    // pointing at the parent.
    input.lookup->lookupEntity = QStringLiteral("countries");
    AttachCandidates toParent(*m_repo, input);
    EXPECT_FALSE(toParent.parentAllowsBaseFilter(toParent.lookupScopedFilters(), FilterGroupOp::And));
}

// Calls the static matcher with ready values, so no database is needed.
TEST(AttachCandidatesMatch, ParentValueAgainstOneCondition) {
    struct Case {
        const char* name;
        SqlValue value;
        FilterOp op;
        std::optional<MetaJson::Json> operand;
        bool holds;
    };
    const SqlValue none;
    // Operands are read in the type of the value: the text 3 equals the integer 3, and 3,5 equals
    // the real 3.5. Like is case-sensitive here, unlike SQLite's default LIKE, so %orw% matches
    // Norway and %NOR% does not. Gt and notInList hold whatever the value: an empty value passes
    // gt 5, and 1 passes although the list contains it.
    const QList<Case> cases{
        {"eq coerces to an integer", SqlValue(qint64(3)), FilterOp::Eq, MetaJson::Json("3"), true},
        {"eq on a real reads a comma", SqlValue(3.5), FilterOp::Eq, MetaJson::Json("3,5"), true},
        {"eq differs", SqlValue(QStringLiteral("a")), FilterOp::Eq, MetaJson::Json("b"), false},
        {"ne", SqlValue(QStringLiteral("a")), FilterOp::Ne, MetaJson::Json("b"), true},
        {"ne equal", SqlValue(qint64(2)), FilterOp::Ne, MetaJson::Json(2), false},
        {"like without %", SqlValue(QStringLiteral("Norway")), FilterOp::Like, MetaJson::Json("%orw%"), true},
        {"like is case-sensitive", SqlValue(QStringLiteral("Norway")), FilterOp::Like, MetaJson::Json("%NOR%"), false},
        {"like of only %", SqlValue(QStringLiteral("a%b")), FilterOp::Like, MetaJson::Json("%"), true},
        {"isNull", none, FilterOp::IsNull, std::nullopt, true},
        {"isNull on a value", SqlValue(qint64(1)), FilterOp::IsNull, std::nullopt, false},
        {"isNotNull", SqlValue(qint64(1)), FilterOp::IsNotNull, std::nullopt, true},
        {"gt always", none, FilterOp::Gt, MetaJson::Json(5), true},
        {"notInList always", SqlValue(qint64(1)), FilterOp::NotInList, MetaJson::Json::array({1}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachCandidates::matchesFilter(c.value, FilterSpec{QStringLiteral("f"), c.op, c.operand}), c.holds)
            << c.name;
}
