#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"

#include <QList>

namespace builder {

// The position of a new item of the selected table's record form: 1 + the
// largest sort order among its field, tab and divider items (hidden ones
// included) and its buttons; 0 when it has none. Collections do not count.
qint64 nextFormSortOrder(const QList<FieldRow>& formFieldItems, const QList<FormActionRow>& formActions);

}  // namespace builder
