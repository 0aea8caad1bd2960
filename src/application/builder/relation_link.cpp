/*
 * Builds one list of links from two kinds of metadata rows, so that a connection stored twice
 * appears once. Relations are turned into links first; lookups follow, leaving out those that
 * merely hold a relation's foreign key and joining two that point at each other.
 */
#include "application/builder/relation_link.h"

#include <QSet>

#include <algorithm>

namespace builder {

QList<RelationLink> RelationLink::fromMeta(const QList<RelationRow>& relations, const QList<LookupRow>& lookups) {
    QList<RelationLink> links;
    // Table, field and target must all match: a lookup on the foreign key field that shows another
    // table remains a link of its own.
    const auto backsCollection = [&relations](const LookupRow& lookup) {
        return std::any_of(relations.cbegin(), relations.cend(), [&lookup](const RelationRow& relation) {
            return relation.childEntity == lookup.entityKey && relation.foreignKeyInChild == lookup.fieldName &&
                   relation.entityKey == lookup.lookupEntity;
        });
    };
    for (const RelationRow& relation : relations) {
        RelationLink link;
        link.kind = Kind::oneToMany;
        link.fromEntity = relation.entityKey;
        link.toEntity = relation.childEntity;
        link.field = relation.foreignKeyInChild;
        link.collectionName = relation.name;
        links << link;
    }
    QSet<qint64> paired;
    for (qsizetype i = 0; i < lookups.size(); ++i) {
        const LookupRow& lookup = lookups[i];
        if (paired.contains(lookup.id) || backsCollection(lookup)) continue;
        RelationLink link;
        link.fromEntity = lookup.entityKey;
        link.toEntity = lookup.lookupEntity;
        // The search starts after i because an earlier lookup that could pair with this one has
        // already claimed it. With customer.order_id showing order and order.customer_id showing
        // customer, the first gives the link with secondField "customer_id", and the second is
        // skipped on its turn.
        link.field = lookup.fieldName;
        // A lookup of the other table pointing back, itself no collection's.
        for (qsizetype j = i + 1; j < lookups.size(); ++j) {
            const LookupRow& back = lookups[j];
            if (paired.contains(back.id) || back.entityKey != lookup.lookupEntity ||
                back.lookupEntity != lookup.entityKey || back.entityKey == lookup.entityKey || backsCollection(back))
                continue;
            link.kind = Kind::oneToOne;
            link.secondField = back.fieldName;
            paired.insert(back.id);
            break;
        }
        links << link;
    }
    return links;
}

}  // namespace builder
