#pragma once

#include "domain/meta/meta_registry.h"

#include <QSet>
#include <QString>
#include <QStringList>

class EntityRepo;

// What the entity browser keeps in the open database besides records, on
// the records' (main) connection: the table list's order and hidden tables,
// the last table shown, and the registry read again after a structure
// change. Each call is one write or read; failures reach the caller.
class BrowserTableStore {
public:
    explicit BrowserTableStore(EntityRepo& repo) : m_repo(repo) {}

    void writeSidebarOrder(const QStringList& keys);
    void writeSidebarHidden(const QStringList& allKeys, const QSet<QString>& hidden);
    void writeAppMeta(const QString& key, const QString& value);
    MetaRegistry loadRegistry();

private:
    EntityRepo& m_repo;
};
