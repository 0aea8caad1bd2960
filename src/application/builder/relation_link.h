#pragma once

#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_relation_row.h"

#include <QList>
#include <QString>

namespace builder {

// One link between two tables of the open database, as the Relations tab
// lists it: a collection with the lookup behind it (one to many), a pair of
// lookups pointing at each other (one to one), or a lookup of its own.
struct RelationLink {
    enum class Kind { oneToMany, oneToOne, lookup };

    Kind kind = Kind::lookup;
    // One to many: the parent and the child. One to one: the two tables.
    // Lookup: the table with the field and the table it shows.
    QString fromEntity;
    QString toEntity;
    // The field that holds the link: the child's foreign key, the field of
    // `fromEntity` for one to one and for a lookup.
    QString field;
    // One to one: the field of `toEntity`.
    QString secondField;
    // One to many: the collection's name.
    QString collectionName;

    bool operator==(const RelationLink&) const = default;

    // Every link of the metadata: the collections in their order, then the
    // lookups that no collection stands for, in theirs, a lookup answered by
    // one on the other table pointing back making one one-to-one link.
    static QList<RelationLink> fromMeta(const QList<RelationRow>& relations, const QList<LookupRow>& lookups);
};

}  // namespace builder
