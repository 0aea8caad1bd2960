#pragma once

#include "application/builder/builder_relation_row.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace builder {

class BuilderPageState;

// The Relations tab's operations and a collection's settings on the builder
// page. Each writes as one unit of work with the metadata version stamp (a
// failure writes nothing and lands in the page's error); the foreign-key
// column a relation creates or reuses gets its index in that same unit.
// Without an open database each does nothing. UI thread only.
class BuilderRelationOps {
    Q_DECLARE_TR_FUNCTIONS(BuilderRelationOps)
public:
    explicit BuilderRelationOps(BuilderPageState& state);

    // The "New relation" dialog, then a one-to-many relation (a foreign-key
    // field with its lookup in the child, a collection in the parent) or a
    // one-to-one relation (a foreign-key field with its lookup on each side,
    // existing ones reused).
    void createRelation();
    void renameRelation(const RelationRow& relation);
    // NULL for an empty choice, else a JSON list of the chosen names.
    void editRelationDisplayFields(const RelationRow& relation);

    // The compact preset of a new collection: every column of the child, no
    // totals.
    static QString fixedPreset(const QStringList& columns);

private:
    BuilderPageState& m_state;
};

}  // namespace builder
