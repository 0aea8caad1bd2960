#include "application/builder/builder_page_state.h"

namespace builder {

void BuilderPageState::addFormAction(const EntityRow& entity) {
    Q_UNUSED(entity);
    setError(tr("Form buttons are not available yet."));
}

}  // namespace builder
