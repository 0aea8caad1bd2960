#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <optional>

namespace builder {

// One lookup of a table: a meta_lookup row. The base filter stays the
// stored JSON text.
struct LookupRow {
    qint64 id = 0;
    QString entityKey;
    QString fieldName;
    QString lookupEntity;
    QString labelField = QStringLiteral("id");
    std::optional<QString> baseFilter;
    // On only when the stored number is exactly 1.
    bool enableSearch = false;

    static LookupRow fromRow(const SqlRow& row);

    bool operator==(const LookupRow&) const = default;
};

}  // namespace builder
