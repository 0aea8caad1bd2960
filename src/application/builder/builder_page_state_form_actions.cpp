/*
 * Starts adding a form action to the selected entity, doing nothing without a selection or with an
 * empty entity key.
 */
#include "application/builder/builder_form_action_ops.h"
#include "application/builder/builder_page_state.h"

namespace builder {

void BuilderPageState::addFormAction() {
    const std::optional<EntityRow> table = selectedEntity();
    if (!table || table->entityKey.isEmpty()) return;
    BuilderFormActionOps(*this).addFormAction(*table);
}

}  // namespace builder
