#pragma once

#include "data/db/read_ticket.h"
#include "data/sqlite/sql_value.h"
#include "domain/meta/meta_registry.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class EntityRepo;

// What a lookup field and its picker need of the browser: the registry,
// reads on the browser's read worker, the toast and the two navigations.
class LookupFieldHost {
public:
    using RepoRead = std::function<void(EntityRepo&)>;

    virtual ~LookupFieldHost() = default;

    virtual std::shared_ptr<const MetaRegistry> lookupRegistry() const = 0;
    // Runs `read` with a repository over the read-only connection, off the UI
    // thread. A read whose ticket is superseded before it ends fails
    // (ReadSuperseded or the interrupted statement's error); its failures
    // reach the caller.
    virtual QCoro::Task<> readForLookup(RepoRead read, ReadTicket ticket) = 0;
    virtual void showLookupToast(const QString& text) = 0;
    // Opens the record in the browser, remembering the current one for Back.
    virtual QCoro::Task<> openRelated(QString entityKey, SqlValue id) = 0;
    // A new record of the entity; with an origin, its id is written into the
    // origin's lookup field once it is saved.
    virtual QCoro::Task<> openEntityForCreate(QString entityKey, std::optional<QString> fromEntity,
                                              std::optional<QString> fromField, std::optional<SqlValue> fromId) = 0;
};
