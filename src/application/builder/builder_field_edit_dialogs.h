#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_repo_definitions.h"
#include "application/builder/field_code.h"
#include "application/builder/field_path_node.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace builder {

// What the edit-field dialog opens with.
struct EditFieldInputs {
    FieldRow field;
    std::optional<LookupRow> lookup;
    // The table with 3 lookup hops (relation-filter sources) and with its
    // own fields only (base-filter fields of scope "self").
    PathTreeResult tableTree;
    PathTreeResult tableOwnTree;
    // The lookup's table with its own fields only and with 3 hops; empty
    // without a lookup.
    PathTreeResult lookupOwnTree;
    PathTreeResult lookupTree;
    // Trigger targets: 3 hops, computed fields out, collections in.
    PathTreeResult triggerTree;
    // The formula builder's tree (also the collections' aggregates), built
    // when a formula builder first opens: it is the largest of the trees and
    // most openings never need it. Empty without a loader.
    std::function<QList<PathNode>()> formulaNodes;
    // The table's fields without its computed ones.
    QList<FieldRow> formulaFields;
    BaseFilterSeeds baseFilter;
    CrossFilterSeeds crossFilter;
    QList<TriggerRule> triggers;
    std::optional<QString> computedFormula;
    // The id of the field's meta_formula row; none without one.
    std::optional<qint64> formulaId;
};

// Why a result cannot be saved: a trigger whose target does not resolve or
// whose statement the check refuses (`triggerTarget` set; `error` none when
// it does not resolve), or a refused formula (`error` only).
struct FieldSaveRefusal {
    std::optional<QString> triggerTarget;
    std::optional<QString> error;

    bool operator==(const FieldSaveRefusal&) const = default;
};

// The modal dialogs of the field operations; tests answer in their place.
class BuilderFieldEditDialogs {
public:
    using Check = std::function<std::optional<FieldSaveRefusal>(const EditFieldResult&)>;

    virtual ~BuilderFieldEditDialogs() = default;

    // The edit-field dialog; `check` is asked on "Save" and a refusal keeps
    // the dialog open. None for "Cancel".
    virtual std::optional<EditFieldResult> askEditField(const EditFieldInputs& inputs, const Check& check) = 0;
    // "Delete field?": true only for "Delete".
    virtual bool confirmDeleteField(const QString& label, const BuilderFieldDeleteImpact& impact) = 0;
};

}  // namespace builder
