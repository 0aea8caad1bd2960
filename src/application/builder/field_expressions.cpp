/*
 * Treats an ordered list of field and expression pairs as a small map, searched from the front,
 * where replacing an expression keeps the field's position.
 */
#include "application/builder/field_expressions.h"

#include <algorithm>

namespace builder {

void setFieldExpression(FieldExpressions& expressions, const QString& field, const QString& expression) {
    for (auto& entry : expressions)
        if (entry.first == field) {
            entry.second = expression;
            return;
        }
    expressions.append({field, expression});
}

void clearFieldExpression(FieldExpressions& expressions, const QString& field) {
    // Removes each entry of the field; an unknown field changes nothing.
    expressions.removeIf([&field](const auto& entry) { return entry.first == field; });
}

// An entry with a blank expression is still returned, although anyFieldExpression does not count
// it.
std::optional<QString> fieldExpressionOf(const FieldExpressions& expressions, const QString& field) {
    for (const auto& [name, expression] : expressions)
        if (name == field) return expression;
    return std::nullopt;
}

bool anyFieldExpression(const FieldExpressions& expressions) {
    return std::any_of(expressions.cbegin(), expressions.cend(),
                       [](const auto& entry) { return !entry.second.trimmed().isEmpty(); });
}

}  // namespace builder
