#pragma once

#include "domain/meta/field_filter.h"
#include "domain/meta/fixed_preset.h"

#include <QString>
#include <QStringList>

#include <optional>

// The link entity of a many-to-many collection.
struct RelationVia {
    QString viaEntity;
    QString viaParentField;
    QString viaChildField;

    bool operator==(const RelationVia&) const = default;
};

// A child collection shown in the form of its parent entity.
struct CollectionRelationMeta {
    qint64 id = 0;
    QString name;
    QString childEntity;
    // The child's field holding the parent's key.
    QString foreignKeyInChild;
    FixedPreset fixedPreset;
    // Fields of the child shown for each child record.
    QStringList displayFields;
    std::optional<FilterSpec> extraFilter;
    // The parent's field whose value the foreign key holds, when it is not the
    // parent's primary key.
    std::optional<QString> parentField;
    std::optional<RelationVia> via;
    bool allowAdd = true;
    // When set, the add button runs this action instead of creating a child.
    std::optional<QString> addActionId;

    bool operator==(const CollectionRelationMeta&) const = default;
};
