#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_reference_repair_result.h"

class MetaStoreAccess;

// The metadata rows that name a field in a plain column: lookups, formulas,
// field buttons, actions, validation rules, auto-fill rules (including the
// rules of other entities that read the field through a lookup), cross
// filters (also those of other entities that read this one), and the link
// columns of collections: the foreign key in the child, the parent field and
// the fields of the link entity. A rename rewrites the column; a delete
// deletes the row, since a collection or filter cannot work without its
// link. Each touched row gets a log line, written before its statement runs.
class ScalarFieldReferences {
public:
    explicit ScalarFieldReferences(const MetaStoreAccess& store) : m_store(store) {}

    MetaReferenceRepairResult renameScalarReferences(const FieldReferenceChange& change) const;
    MetaReferenceRepairResult deleteScalarReferences(const FieldReferenceChange& change) const;

private:
    const MetaStoreAccess& m_store;
};
