/*
 * Stands in for the browser around a lookup field. Reads go to a real RecordReader on a database
 * file, so tests meet the same asynchronous order as in use, while requests to open, create or
 * notify are only written to public lists. The registry can be swapped between reads.
 */
#pragma once

#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"

#include <QList>
#include <QStringList>

// The browser stand-in: reads run on a real read worker over the file.
class LookupTestHost : public LookupFieldHost {
public:
    LookupTestHost(const QString& path, std::shared_ptr<const MetaRegistry> registry)
        : m_reader(std::make_shared<RecordReader>(path)), m_registry(std::move(registry)) {}
    ~LookupTestHost() override { m_reader->closeNow(); }

    std::shared_ptr<const MetaRegistry> lookupRegistry() const override { return m_registry; }
    // The reader's call needs a result, so the body wraps the read and returns true. The local
    // shared pointer keeps the reader alive while this coroutine is suspended, whatever happens to
    // the host meanwhile.
    QCoro::Task<> readForLookup(RepoRead read, ReadTicket ticket) override {
        std::function<bool(EntityRepo&)> body = [read = std::move(read)](EntityRepo& repo) {
            read(repo);
            return true;
        };
        std::shared_ptr<RecordReader> reader = m_reader;
        QCoro::Task<bool> task = reader->read<bool>(m_registry, std::move(body), std::move(ticket));
        co_await std::move(task);
    }
    void showLookupToast(const QString& text) override { toasts << text; }
    QCoro::Task<> openRelated(QString entityKey, SqlValue id) override {
        related << qMakePair(entityKey, id);
        co_return;
    }
    // An absent argument is recorded as "-", so a create without an origin reads as "cities", "-",
    // "-", "-".
    QCoro::Task<> openEntityForCreate(QString entityKey, std::optional<QString> fromEntity,
                                      std::optional<QString> fromField, std::optional<SqlValue> fromId) override {
        creates << QStringList{entityKey, fromEntity.value_or(QStringLiteral("-")),
                               fromField.value_or(QStringLiteral("-")),
                               fromId ? fromId->toText() : QStringLiteral("-")};
        co_return;
    }
    RecordReader& reader() { return *m_reader; }
    // Affects later reads only: a read already started was given the registry of its own time.
    void setRegistry(std::shared_ptr<const MetaRegistry> registry) { m_registry = std::move(registry); }

    QStringList toasts;
    QList<QPair<QString, SqlValue>> related;
    QList<QStringList> creates;

private:
    std::shared_ptr<RecordReader> m_reader;
    std::shared_ptr<const MetaRegistry> m_registry;
};
