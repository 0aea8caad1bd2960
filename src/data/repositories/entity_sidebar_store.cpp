#include "data/repositories/entity_sidebar_store.h"

#include "data/db/db_executor.h"
#include "data/repositories/stored_text_bound.h"
#include "data/db/transaction.h"
#include "data/sqlite/structure_write_guard.h"

// The arrangement is this device's setting of the table list, not a change
// of the structure: it is kept in a linked database outside cloud edit mode.
void EntitySidebarStore::writeOrder(const QStringList& keys) {
    const auto arrangement = StructureWriteGuard::Exemption::forTableListArrangement(m_executor);
    withTransaction(m_executor, [&] {
        qint64 position = 0;
        for (const QString& key : keys) {
            StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_entity SET sidebar_order = ? WHERE entity_key = ?"),
                                 {position++, key});
        }
    });
}

void EntitySidebarStore::writeHidden(const QStringList& keys, const QSet<QString>& hidden) {
    const auto arrangement = StructureWriteGuard::Exemption::forTableListArrangement(m_executor);
    withTransaction(m_executor, [&] {
        for (const QString& key : keys) {
            StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_entity SET sidebar_hidden = ? WHERE entity_key = ?"),
                                 {hidden.contains(key) ? 1 : 0, key});
        }
    });
}
