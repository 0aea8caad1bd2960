#pragma once

#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace bench {

// A lookup host over a read worker of its own on the file at `path`, as the
// browser's controller gives the pickers.
class LookupBenchHost : public LookupFieldHost {
public:
    LookupBenchHost(const QString& path, std::shared_ptr<const MetaRegistry> registry)
        : m_reader(std::make_shared<RecordReader>(path)), m_registry(std::move(registry)) {}
    ~LookupBenchHost() override { m_reader->closeNow(); }
    std::shared_ptr<const MetaRegistry> lookupRegistry() const override { return m_registry; }
    QCoro::Task<> readForLookup(RepoRead read, ReadTicket ticket) override {
        std::function<bool(EntityRepo&)> body = [read = std::move(read)](EntityRepo& repo) {
            read(repo);
            return true;
        };
        std::shared_ptr<RecordReader> reader = m_reader;
        QCoro::Task<bool> task = reader->read<bool>(m_registry, std::move(body), std::move(ticket));
        co_await std::move(task);
    }
    void showLookupToast(const QString&) override {}
    QCoro::Task<> openRelated(QString, SqlValue) override { co_return; }
    QCoro::Task<> openEntityForCreate(QString, std::optional<QString>, std::optional<QString>,
                                      std::optional<SqlValue>) override {
        co_return;
    }
    RecordReader& reader() { return *m_reader; }

private:
    std::shared_ptr<RecordReader> m_reader;
    std::shared_ptr<const MetaRegistry> m_registry;
};

// Waits on the event loop until a picker has shown rows (finish), or throws
// its error.
template <class Dialog>
void whenPickerShown(Dialog* dialog, const std::function<void()>& finish) {
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, finish] {
        if (dialog->isLoading()) return;
        if (!dialog->errorText().isEmpty()) throw std::runtime_error(dialog->errorText().toStdString());
        poll->deleteLater();
        finish();
    });
    poll->start(1);
}

}  // namespace bench
