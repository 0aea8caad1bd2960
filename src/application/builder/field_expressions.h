#pragma once

#include "application/builder/action_step_json.h"

#include <optional>

namespace builder {

// Sets a field's expression in its place, or last for a field without one.
void setFieldExpression(FieldExpressions& expressions, const QString& field, const QString& expression);
void clearFieldExpression(FieldExpressions& expressions, const QString& field);
std::optional<QString> fieldExpressionOf(const FieldExpressions& expressions, const QString& field);
// Whether any expression is not blank.
bool anyFieldExpression(const FieldExpressions& expressions);

}  // namespace builder
