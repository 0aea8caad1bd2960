#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"
#include "application/builder/builder_repo.h"

#include <QList>

#include <optional>

namespace builder {

// The next free position on a table's form line for a new field, tab,
// divider or button: 1 + the largest sort order of the loaded form items
// (data fields, tabs and dividers, hidden ones too) and form buttons; 0 when
// both lists are empty. Collection placements are not counted.
qint64 nextFormSortOrder(const QList<FieldRow>& formFieldItems, const QList<FormActionRow>& formActions);

// The next free position of any table, read from the database: 1 + the
// largest sort order of its form items (its data fields being `fields` when
// given), buttons and collection placements, made-up placements of
// collections without a stored one included; 0 when it has none of them.
qint64 nextFormSortOrderForEntity(BuilderRepo& repo, const QString& entityKey,
                                  const std::optional<QList<FieldRow>>& fields = std::nullopt);

}  // namespace builder
