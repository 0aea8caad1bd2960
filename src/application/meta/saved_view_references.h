#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_reference_repair_result.h"

#include <QString>

class ExistingFieldNames;
class MetaStoreAccess;

// The field names inside the JSON columns of a saved view table
// (view_preset, view_template, view_preset_template): the column, grouping
// and total lists, the widths, the filters and the sort. A view belongs to
// its entity key, or for a relation grid's scoped key to the child entity.
// Only those six columns are ever written, by rowid.
class SavedViewReferences {
public:
    SavedViewReferences(const MetaStoreAccess& store, QString table) : m_store(store), m_table(std::move(table)) {}

    // The entity a view's key belongs to: "rel|parent|child|..." gives the
    // child when it is not empty, any other key itself.
    static QString entityFromPresetKey(const QString& entityKey);

    // The views of the changed entity, renamed or removed.
    MetaReferenceRepairResult rewritePresetTable(const FieldReferenceChange& change) const;
    // Every view of an existing entity, without missing names and outdated
    // width hints.
    MetaReferenceRepairResult repairPresetTable(const ExistingFieldNames& existing) const;

private:
    const MetaStoreAccess& m_store;
    QString m_table;
};
