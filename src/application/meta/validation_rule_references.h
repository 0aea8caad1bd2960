#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_reference_repair_result.h"

class ExistingFieldNames;
class MetaStoreAccess;

// The field names of meta_rule rows beyond their own field (which the scalar
// step handles on rename and delete): the JSON list of fields a rule
// excludes, and, in a repair, the rule's field itself.
class ValidationRuleReferences {
public:
    explicit ValidationRuleReferences(const MetaStoreAccess& store) : m_store(store) {}

    // The changed entity's rules with the field renamed in, or removed from,
    // their exclusion lists; an emptied list becomes NULL.
    MetaReferenceRepairResult rewriteRuleExcludedFields(const FieldReferenceChange& change) const;
    // Every rule of an existing entity: a missing field cleared to NULL and
    // missing names dropped from the exclusion list.
    MetaReferenceRepairResult repairRules(const ExistingFieldNames& existing) const;

private:
    const MetaStoreAccess& m_store;
};
