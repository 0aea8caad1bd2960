#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class DbExecutor;

// The table list's arrangement as the database file keeps it: the columns
// sidebar_order and sidebar_hidden of meta_entity. Each call writes all its
// rows in one transaction, so a failure leaves every stored place and flag
// as it was and reaches the caller. The writes change neither meta_version
// nor the change log. Borrows the executor.
class EntitySidebarStore {
public:
    explicit EntitySidebarStore(DbExecutor& executor) : m_executor(executor) {}

    // The entity at position i of `keys` gets sidebar_order i.
    void writeOrder(const QStringList& keys);
    // Every entity of `keys` gets sidebar_hidden 1 when it is in `hidden`,
    // else 0.
    void writeHidden(const QStringList& keys, const QSet<QString>& hidden);

private:
    DbExecutor& m_executor;
};
