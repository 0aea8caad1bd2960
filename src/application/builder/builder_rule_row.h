#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace builder {

// One validation rule of a table: a meta_rule row.
struct RuleRow {
    qint64 id = 0;
    QString scope = QStringLiteral("record");
    std::optional<QString> fieldName;
    // The stored excluded fields, then the rule's own field when it is not
    // among them: the rule's field is always excluded.
    QStringList excludedFields;
    QString whenExpr;
    std::optional<QString> message;
    bool enabled = true;
    qint64 sortOrder = 0;

    static RuleRow fromRow(const SqlRow& row);

    bool operator==(const RuleRow&) const = default;
};

// One stored action of a table, of any event: a meta_action row. The steps
// stay the stored JSON text.
struct ActionRuleRow {
    QString actionId;
    QString event;
    std::optional<QString> fieldName;
    QString actionsJson;
    qint64 sortOrder = 0;

    static ActionRuleRow fromRow(const SqlRow& row);

    bool operator==(const ActionRuleRow&) const = default;
};

}  // namespace builder
