#pragma once

#include "domain/meta/meta_json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One SQL step of a stored action. Its JSON form is an object with "type"
// "sql", "sql" and the optional underscored keys written by toJson; older
// texts may use the alias keys without the underscore ("target_field", ...),
// which are read but never written. The builder's own keys ("_label",
// "_expr", "_backref_target_field", "_backref_source_field") are ignored.
struct ActionStep {
    // Column name to expression, in the order of the stored object.
    using InsertFields = QList<std::pair<QString, QString>>;

    QString type = QStringLiteral("sql");
    // Never blank; kept untrimmed.
    QString sql;
    std::optional<QString> targetField;
    std::optional<QString> targetEntity;
    std::optional<QString> where;
    std::optional<QString> deleteEntity;
    std::optional<QString> deleteWhere;
    std::optional<QString> insertEntity;
    std::optional<InsertFields> insertFields;
    std::optional<QString> repeatN;

    // A step from a decoded step object; none unless "type" reads "sql" and
    // "sql" is present and not blank. Each optional value comes from its key,
    // or from the alias when the key is absent or null, by its text form;
    // "_insert_fields" counts only as an object (null entries read as "").
    static std::optional<ActionStep> fromJson(const MetaJson::Json& json);
    // "type", "sql", then the set optional values under their underscored keys.
    MetaJson::Json toJson() const;

    bool operator==(const ActionStep&) const = default;
};
