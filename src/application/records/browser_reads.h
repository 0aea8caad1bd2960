#pragma once

#include "application/records/entity_rows_reader.h"
#include "application/records/relation_rows_reader.h"
#include "data/db/read_ticket.h"
#include "domain/meta/meta_registry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class EntityRepo;
class RecordReader;

// The entity browser's long reads of one open database, run on its worker
// read connection (RecordReader) so that the UI thread never waits for a
// large table: the rows of the table shown, the reads of the form's lookup
// fields and the child-record grids. Each read takes the registry in force;
// the worker reads under a copy of it, made anew once the registry given is
// no longer the one copied. A read fails with the reader's failure (its
// connection could not open, it was closed, or the ticket's read was
// superseded).
//
// Copies share the reader. A read keeps the reader alive until it ends, so
// a read may outlive the handle it was started on.
class BrowserReads {
public:
    using RepoRead = std::function<void(EntityRepo&)>;

    // `main` is the repository of the main connection; the child-record
    // grids read on it when there is no `reader`.
    BrowserReads(std::shared_ptr<RecordReader> reader, EntityRepo& main) : m_reader(std::move(reader)), m_main(&main) {}

    // The rows of the table shown (EntityRowsReader::read).
    QCoro::Task<EntityRowsReader::Result> rows(std::shared_ptr<const MetaRegistry> registry,
                                               EntityRowsReader::Request request, ReadTicket ticket);
    // The list shown when that read failed (EntityRowsReader::readFallback).
    QCoro::Task<RecordRows> fallbackRows(std::shared_ptr<const MetaRegistry> registry, EntityMeta meta,
                                         ReadTicket ticket, std::shared_ptr<StoppedFormulas> stoppedFormulas = {});
    // Runs `read` on the worker; a StateError when there is no reader.
    QCoro::Task<> lookup(std::shared_ptr<const MetaRegistry> registry, RepoRead read, ReadTicket ticket);
    // The child-record grids (RelationRowsReader).
    QCoro::Task<RelationRowsReader::Result> relationRows(std::shared_ptr<const MetaRegistry> registry,
                                                         RelationRowsReader::Request request);
    QCoro::Task<RelationRowsReader::Changes> relationChanges(std::shared_ptr<const MetaRegistry> registry,
                                                             RelationRowsReader::Request request,
                                                             QSet<qint64> childKeys,
                                                             QHash<QString, QSet<qint64>> labelKeys);

private:
    // The worker's copy of `registry`.
    std::shared_ptr<const MetaRegistry> snapshot(const std::shared_ptr<const MetaRegistry>& registry);

    std::shared_ptr<RecordReader> m_reader;
    EntityRepo* m_main;
    std::shared_ptr<const MetaRegistry> m_snapshot;
};
