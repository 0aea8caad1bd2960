/*
 * Pins how stored JSON and template text follow a field that is renamed or deleted. The rewrite
 * functions take the old name and an optional new one: a name renames, nullopt deletes, and the
 * result carries the new value with a count of changes. The cleaning functions work the other way
 * round, from the set of names that are still valid, and drop what falls outside it. Everything
 * runs on values in memory, without a database.
 */
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"

#include <gtest/gtest.h>

namespace {

using Json = MetaJson::Json;
const QString kOld = QStringLiteral("customer");
const QString kNew = QStringLiteral("client");

// The parse result is dereferenced at once, so the text must be valid JSON.
Json json(const char* text) { return *MetaJson::parse(QString::fromUtf8(text)); }
// The bare word none is not valid JSON, so a deleted value cannot be mistaken for a stored one.
// Comparing encoded text also checks the order of object members.
QString encoded(const std::optional<Json>& value) { return value ? MetaJson::encode(*value) : QStringLiteral("none"); }

TEST(FieldReferenceRulesTest, ReferencesMatchByRootAndRewriteOnlyWhatTheyStartWith) {
    struct Case {
        const char* reference;
        bool matches;
        const char* renamed;
    };
    // The root is what remains after one leading prefix and before the first dot, so
    // "lookup:customer.city" has the root "customer". Only one prefix is taken off, which is why
    // "self:lookup:customer" does not match, and longer names that merely begin with the old one
    // stay as they are.
    const Case cases[] = {
        {"customer", true, "client"},
        {"customer.city", true, "client.city"},
        {"self:customer", true, "self:client"},
        {"lookup:customer.city", true, "lookup:client.city"},
        {" customer", true, " customer"},  // matches by its trimmed root, but is not rewritten
        {"customer_id", false, "customer_id"},
        {"customers.city", false, "customers.city"},
        {"order.customer", false, "order.customer"},
        {"self:lookup:customer", false, "self:lookup:customer"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const QString reference = QString::fromUtf8(c.reference);
        EXPECT_EQ(FieldReferenceRules::fieldReferenceMatches(reference, kOld), c.matches) << c.reference;
        EXPECT_EQ(FieldReferenceRules::rewriteFieldReference(reference, kOld, kNew), QString::fromUtf8(c.renamed))
            << c.reference;
    }
}

TEST(FieldReferenceRewriteTest, ListsCollapseDuplicatesAndCountEachSide) {
    struct Case {
        QStringList list;
        std::optional<QString> newName;
        QStringList expected;
        int count;
    };
    // A rename counts the name that leaves and the name that arrives, giving 2. If "client" is
    // already in the list, only the departure counts, giving 1. Collapsing an unrelated duplicate
    // such as the second "a" counts nothing. Entries must equal the old name in full, so
    // "customer.city" is left alone.
    const Case cases[] = {
        {{"a", "customer", "b"}, kNew, {"a", "client", "b"}, 2},
        {{"a", "customer", "b"}, std::nullopt, {"a", "b"}, 1},
        {{"a", "b", "a"}, kNew, {"a", "b"}, 0},
        {{"customer", "client"}, kNew, {"client"}, 1},
        {{"customer.city"}, kNew, {"customer.city"}, 0},
    };
    for (const Case& c : cases) {
        const auto rewritten = FieldReferenceRewrite::rewriteList(c.list, kOld, c.newName);
        EXPECT_EQ(rewritten.list, c.expected) << c.list.join(',').toStdString();
        EXPECT_EQ(rewritten.count, c.count) << c.list.join(',').toStdString();
    }
}

TEST(FieldReferenceRewriteTest, WidthKeysKeepTheirPlaceAndTheLaterValue) {
    // The key "client" stays first, where it already stood, but takes the 3 from "customer"
    // because that entry comes later. The merge counts as one change.
    const auto rewritten =
        FieldReferenceRewrite::rewriteMapKeys(json(R"({"client":1,"a":2,"customer":3})"), kOld, kNew);
    EXPECT_EQ(encoded(rewritten.value), QStringLiteral(R"({"client":3,"a":2})"));
    EXPECT_EQ(rewritten.count, 1);
}

TEST(FieldReferenceRewriteTest, FiltersAndSortsFollowTheirOwnMatchingRules) {
    struct Case {
        const char* name;
        bool sort;
        const char* stored;
        std::optional<QString> newName;
        const char* expected;
        int count;
    };
    // Filters match by root, so deleting "customer" also removes a condition on "customer.city",
    // while sorts need the whole name and keep that path. A condition group stays with an empty
    // items list, but a sort with nothing left disappears altogether. Unlike a width key, a
    // renamed group sort is taken out and appended, so "client" ends up after "qty". A rename
    // counts once here, not once for each side as in plain lists.
    const Case cases[] = {
        {"top-level condition deleted", false, R"({"field":"customer","op":"eq"})", std::nullopt, "none", 1},
        {"group emptied but kept", false, R"([{"op":"and","items":[{"field":"customer.city"}]},{"field":"qty"}])",
         std::nullopt, R"([{"op":"and","items":[]},{"field":"qty"}])", 1},
        {"other members carried along", false, R"([{"field":"lookup:customer","op":"in","value":[1,2],"x":true}])",
         kNew, R"([{"field":"lookup:client","op":"in","value":[1,2],"x":true}])", 1},
        {"row sort deleted", true, R"({"field":"customer","asc":true})", std::nullopt, "none", 1},
        {"group sort moves to the end", true, R"({"groups":{"customer":false,"qty":true}})", kNew,
         R"({"groups":{"qty":true,"client":false}})", 1},
        {"sort emptied", true, R"({"row":{"field":"customer"}})", std::nullopt, "none", 1},
        {"sort path untouched", true, R"({"field":"customer.city"})", kNew, R"({"field":"customer.city"})", 0},
    };
    for (const Case& c : cases) {
        const auto rewritten = c.sort ? FieldReferenceRewrite::rewriteSortFields(json(c.stored), kOld, c.newName)
                                      : FieldReferenceRewrite::rewriteFilterFields(json(c.stored), kOld, c.newName);
        EXPECT_EQ(encoded(rewritten.value), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(rewritten.count, c.count) << c.name;
    }
}

TEST(FieldReferenceRewriteTest, CardListsAndTitlePlaceholders) {
    // Card lists match by root, unlike rewriteList(). "customer" and "customer.city" are
    // rewritten, which makes the count 2, and the "client" that was already there collapses into
    // the first entry without being counted.
    const auto card = FieldReferenceRewrite::rewriteCalendarCardJson(
        SqlValue(R"({"title_fields":["customer","client","customer.city"],"x":1})"), kOld, kNew);
    EXPECT_EQ(card.text, QStringLiteral(R"({"title_fields":["client","client.city"],"x":1})"));
    EXPECT_EQ(card.count, 2);
    // An object without field lists and text that does not parse both come back unchanged, even
    // when the field is being deleted.
    for (const char* untouched : {"{}", "{nope"}) {
        const auto unchanged = FieldReferenceRewrite::rewriteCalendarCardJson(SqlValue(untouched), kOld, std::nullopt);
        EXPECT_EQ(unchanged.text, QString::fromUtf8(untouched));
        EXPECT_EQ(unchanged.count, 0);
    }

    // Only a placeholder holding exactly the old name is changed, and the spaces inside its braces
    // survive. The same word outside braces is plain text and stays.
    const auto renamed = FieldReferenceRewrite::rewriteTemplatePlaceholders(
        QStringLiteral("{{customer}}, {{  customer }}, {{customer_id}}, {{customer.city}}, customer"), kOld, kNew);
    EXPECT_EQ(renamed.text, QStringLiteral("{{client}}, {{  client }}, {{customer_id}}, {{customer.city}}, customer"));
    EXPECT_EQ(renamed.count, 2);
    // Deleting takes out the braces with the name but leaves the text around them, so the result
    // starts with the space before the dash.
    const auto removed = FieldReferenceRewrite::rewriteTemplatePlaceholders(
        QStringLiteral("{{ customer }} – {{number}}"), kOld, std::nullopt);
    EXPECT_EQ(removed.text, QStringLiteral(" – {{number}}"));
    EXPECT_EQ(removed.count, 1);
}

TEST(FieldReferenceCleaningTest, SortsLoseOnlyTheirMissingParts) {
    const QSet<QString> names{QStringLiteral("qty")};
    struct Case {
        const char* stored;
        const char* expected;
        int removed;
    };
    // A sort whose last part goes becomes no value at all. When a row sort remains, groups that
    // lost their only entry stay as an empty object.
    const Case cases[] = {
        {R"({"field":"customer","asc":true})", "none", 1},
        {R"({"row":{"field":"customer"},"groups":{"qty":true}})", R"({"groups":{"qty":true}})", 1},
        {R"({"groups":{"customer":true}})", "none", 1},
        {R"({"row":{"field":"qty"},"groups":{"customer":true}})", R"({"row":{"field":"qty"},"groups":{}})", 1},
    };
    for (const Case& c : cases) {
        const auto cleaned = FieldReferenceCleaning::cleanSort(json(c.stored), names);
        EXPECT_EQ(encoded(cleaned.value), QString::fromUtf8(c.expected)) << c.stored;
        EXPECT_EQ(cleaned.removedRefs, c.removed) << c.stored;
    }
}

TEST(FieldReferenceCleaningTest, AllowedReferencesAreJudgedByTheirRoot) {
    const QSet<QString> names{QStringLiteral("customer")};
    EXPECT_TRUE(FieldReferenceCleaning::fieldAllowed(QStringLiteral("customer.end"), names));
    EXPECT_TRUE(FieldReferenceCleaning::fieldAllowed(QStringLiteral("self:customer"), names));
    // A blank reference names no field, so it counts as allowed.
    EXPECT_TRUE(FieldReferenceCleaning::fieldAllowed(QStringLiteral("  "), names));
    EXPECT_FALSE(FieldReferenceCleaning::fieldAllowed(QStringLiteral("customers.end"), names));
}

}  // namespace
