// The reads of the form's lookup fields, on the browser's read worker.
#include "presentation/features/entity_browser/entity_browser_controller.h"

QCoro::Task<> EntityBrowserController::readForLookup(RepoRead read, ReadTicket ticket) {
    return m_reads.lookup(m_registry, std::move(read), std::move(ticket));
}
