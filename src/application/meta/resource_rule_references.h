#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_reference_repair_result.h"

class ExistingFieldNames;
class MetaStoreAccess;

// The field names of resource booking rules (resource_rule) and their items
// (resource_rule_item). A rule's fields and an item's resource and usage
// fields name fields of the rule's booking entity; an item's capacity field
// names a field of its resource entity. A rule that can no longer work is
// disabled rather than deleted. Optional columns the tables lack are neither
// read nor written, and a database without the tables is passed over.
class ResourceRuleReferences {
public:
    explicit ResourceRuleReferences(const MetaStoreAccess& store) : m_store(store) {}

    // The rules of the changed entity, then the items of its rules or of its
    // resources. A delete disables a rule whose start field it is, deletes an
    // item whose resource field it is, clears the other columns naming it,
    // and disables a blocking rule left without end and duration.
    MetaReferenceRepairResult rewriteResourceRules(const FieldReferenceChange& change) const;
    // Rules of missing entities or with a missing start field are disabled,
    // items whose entities or resource field are missing are deleted, other
    // references to missing fields are cleared. A rule already disabled is
    // not written again, so a second repair finds nothing to do.
    MetaReferenceRepairResult repairResourceRules(const ExistingFieldNames& existing) const;

private:
    MetaReferenceRepairResult _rewriteResourceRuleRows(const FieldReferenceChange& change) const;
    MetaReferenceRepairResult _rewriteResourceRuleItems(const FieldReferenceChange& change) const;
    MetaReferenceRepairResult _repairResourceRuleRows(const ExistingFieldNames& existing) const;
    MetaReferenceRepairResult _repairResourceRuleItems(const ExistingFieldNames& existing) const;

    const MetaStoreAccess& m_store;
};
