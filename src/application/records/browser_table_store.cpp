/*
 * Writes the table list's settings and reads the registry through a store object made for the one
 * call on the repository's executor. Nothing is cached between calls, and the writes share the
 * connection used for records.
 */
#include "application/records/browser_table_store.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_sidebar_store.h"
#include "data/repositories/meta_repo.h"

void BrowserTableStore::writeSidebarOrder(const QStringList& keys) {
    EntitySidebarStore(m_repo.executor()).writeOrder(keys);
}

void BrowserTableStore::writeSidebarHidden(const QStringList& allKeys, const QSet<QString>& hidden) {
    EntitySidebarStore(m_repo.executor()).writeHidden(allKeys, hidden);
}

void BrowserTableStore::writeAppMeta(const QString& key, const QString& value) {
    MetaRepo(m_repo.executor()).setAppMeta(key, value);
}

MetaRegistry BrowserTableStore::loadRegistry() { return MetaRepo(m_repo.executor()).loadRegistry(); }
