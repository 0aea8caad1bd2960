#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <optional>

namespace builder {

// One entry of a table's form list in the builder: a data field (a
// meta_field row) or a tab or divider (a meta_form_layout_item row, type
// "layout").
struct FieldRow {
    qint64 id = 0;
    QString entityKey;
    QString name;
    QString label;
    QString type = QStringLiteral("text");
    std::optional<QString> kind;
    bool isNullable = true;
    bool isReadonly = false;
    bool isHidden = false;
    qint64 sortOrder = 0;
    std::optional<double> width;
    std::optional<double> actionWidth;
    std::optional<QString> displayFormat;
    std::optional<qint64> uiRows;
    std::optional<QString> defaultValue;
    std::optional<QString> defaultExpr;

    // A data field. A text in a number column fails with a FormatException.
    static FieldRow fromRow(const SqlRow& row);
    // A tab or divider: name "__layout_<id>", a blank label read as "Tab" or
    // "Divider", no kind read as a divider; always nullable and read-only,
    // full width.
    static FieldRow fromLayoutRow(const SqlRow& row);
    // The blank data field used where a name is not found in a list.
    static FieldRow empty() { return {}; }

    bool isTabLayout() const { return kind == QLatin1String("tab"); }

    bool operator==(const FieldRow&) const = default;
};

}  // namespace builder
