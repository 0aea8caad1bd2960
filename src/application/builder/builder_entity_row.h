#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

namespace builder {

// One table of the open database as the builder shows it: a meta_entity row.
struct EntityRow {
    QString entityKey;
    QString tableName;
    QString title;
    QString primaryKey = QStringLiteral("id");
    QString keyField = QStringLiteral("id");
    QStringList searchFields;
    bool templateSeedData = false;

    // Missing texts read as empty (primary key and key field as "id");
    // `search_fields` is a JSON array or a comma-separated list of names.
    static EntityRow fromRow(const SqlRow& row);
    // The row shown for a selected key that no table has: empty key, table
    // name and title, the rest at their defaults.
    static EntityRow placeholder() { return {}; }

    bool operator==(const EntityRow&) const = default;
};

}  // namespace builder
