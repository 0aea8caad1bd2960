// The reads of the form's lookup fields, on the browser's read worker.
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "data/db/record_reader.h"

QCoro::Task<> EntityBrowserController::readForLookup(RepoRead read, ReadTicket ticket) {
    std::shared_ptr<RecordReader> reader = m_reader;
    if (!reader) throw StateError(QStringLiteral("The database has no read connection."));
    std::function<bool(EntityRepo&)> body = [read = std::move(read)](EntityRepo& repo) {
        read(repo);
        return true;
    };
    QCoro::Task<bool> task = reader->read<bool>(readerRegistry(), std::move(body), std::move(ticket));
    co_await std::move(task);
}
