#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <optional>

namespace builder {

// One form button of a table: a meta_form_action row.
struct FormActionRow {
    qint64 id = 0;
    QString entityKey;
    QString actionId;
    QString label;
    qint64 sortOrder = 0;
    bool isHidden = false;
    // None also when the stored value is not a number.
    std::optional<double> formWidth;

    static FormActionRow fromRow(const SqlRow& row);

    bool operator==(const FormActionRow&) const = default;
};

// One computed field of a table: the field name of a meta_formula row, all
// the builder keeps of it.
struct FormulaRow {
    QString fieldName;

    static FormulaRow fromRow(const SqlRow& row);

    bool operator==(const FormulaRow&) const = default;
};

}  // namespace builder
