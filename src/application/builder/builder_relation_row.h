#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

namespace builder {

// One collection of a parent table: a meta_relation row.
struct RelationRow {
    qint64 id = 0;
    QString entityKey;  // the parent table
    QString name;
    QString childEntity;
    QString foreignKeyInChild;
    qint64 sortOrder = 0;
    // A JSON array of names; anything else reads as no names.
    QStringList displayFields;

    static RelationRow fromRow(const SqlRow& row);

    bool operator==(const RelationRow&) const = default;
};

// The form place of one collection: a meta_form_relation_item row, or one
// the form list makes in memory for a collection without a stored place
// (isImplicit).
struct RelationPlacementRow {
    qint64 id = 0;
    qint64 relationId = 0;
    qint64 sortOrder = 0;
    bool isHidden = false;
    bool isImplicit = false;

    static RelationPlacementRow fromRow(const SqlRow& row);

    bool operator==(const RelationPlacementRow&) const = default;
};

}  // namespace builder
