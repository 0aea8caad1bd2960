#pragma once

#include <QString>

#include <optional>

// A computed field. In the expressions "{t}" stands for the alias of the
// entity's table.
struct FormulaMeta {
    QString selectExpr;
    // Used instead of selectExpr when filtering on the field.
    std::optional<QString> filterExpr;
    // The JoinMeta the expression needs.
    std::optional<QString> joinKey;

    bool operator==(const FormulaMeta&) const = default;
};
