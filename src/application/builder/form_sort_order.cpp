#include "application/builder/form_sort_order.h"

#include "application/builder/builder_form_lists.h"

namespace builder {

qint64 nextFormSortOrder(const QList<FieldRow>& formFieldItems, const QList<FormActionRow>& formActions) {
    return BuilderFormLists::highestFormPosition(formFieldItems, formActions) + 1;
}

}  // namespace builder
