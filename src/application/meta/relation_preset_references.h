#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_reference_repair_result.h"

class ExistingFieldNames;
class MetaStoreAccess;

// The field names inside meta_relation rows: the fixed preset of a relation
// grid ("columns", "groupBy", "group_by", "totals", "widths", "sort") and the
// display fields. Both name fields of the relation's child entity by exact
// name. Both columns are written together by id.
class RelationPresetReferences {
public:
    explicit RelationPresetReferences(const MetaStoreAccess& store) : m_store(store) {}

    // The relations whose child is the changed entity, renamed or removed.
    MetaReferenceRepairResult rewriteRelations(const FieldReferenceChange& change) const;
    // Every relation of an existing child entity, without missing names and
    // outdated width hints.
    MetaReferenceRepairResult repairRelations(const ExistingFieldNames& existing) const;

private:
    const MetaStoreAccess& m_store;
};
