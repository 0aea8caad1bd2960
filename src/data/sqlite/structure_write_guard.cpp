/*
 * Notes during a transaction whether a structure row was written, and turns that into an answer
 * when the commit hook asks. noteRowWrite() sets a flag unless a live Exemption covers the write,
 * refuseCommit() takes the flag and asks the policy, and noteRollback() drops it. The link is only
 * kept here, with a mark that it must be read again.
 */
#include "data/sqlite/structure_write_guard.h"

#include "data/db/db_executor.h"
#include "data/sqlite/table_roles.h"

#include <sqlite3.h>

#include <utility>

bool StructureWriteGuard::isStructureTable(const char* tableName) {
    return TableRoles::is(tableName, TableRoles::Structure);
}

bool StructureWriteGuard::hearsEveryRowOf(const char* tableName) {
    return isStructureTable(tableName) || TableRoles::is(tableName, TableRoles::CloudLink);
}

StructureWriteGuard::Exemption::Exemption(DbExecutor& executor, Kind kind)
    : m_guard(executor.structureWriteGuard()), m_kind(kind) {
    // Counted rather than flagged, so overlapping exemptions of one kind can end independently.
    if (m_guard) ++(m_kind == Kind::Receipt ? m_guard->m_receipts : m_guard->m_arrangements);
}

StructureWriteGuard::Exemption StructureWriteGuard::Exemption::forReceipt(DbExecutor& executor) {
    return Exemption(executor, Kind::Receipt);
}

StructureWriteGuard::Exemption StructureWriteGuard::Exemption::forTableListArrangement(DbExecutor& executor) {
    return Exemption(executor, Kind::TableListArrangement);
}

StructureWriteGuard::Exemption::~Exemption() {
    if (m_guard) --(m_kind == Kind::Receipt ? m_guard->m_receipts : m_guard->m_arrangements);
}

void StructureWriteGuard::setPolicy(std::shared_ptr<const StructureWritePolicy> policy) {
    m_policy = std::move(policy);
    m_linkStale = true;
}

void StructureWriteGuard::noteRowWrite(int op, const char* table) {
    if (!table) return;
    if (sqlite3_stricmp(table, "app_meta") == 0) {
        m_linkStale = true;
        return;
    }
    if (m_structureWritten || m_receipts > 0 || !isStructureTable(table)) return;
    // Only updates are let through: an insert or delete in meta_entity still counts as a structure
    // change.
    if (m_arrangements > 0 && op == SQLITE_UPDATE && sqlite3_stricmp(table, "meta_entity") == 0) return;
    m_structureWritten = true;
}

bool StructureWriteGuard::refuseCommit() {
    // Cleared whatever the answer, so the next transaction starts without this one's writes.
    const bool written = std::exchange(m_structureWritten, false);
    if (!written || !m_policy || !m_link) return false;
    m_refusal = m_policy->structureChangeRefusal(*m_link);
    return m_refusal.has_value();
}

void StructureWriteGuard::noteRollback() {
    // The link read inside the transaction may be taken back with it.
    m_linkStale = true;
    m_structureWritten = false;
}

void StructureWriteGuard::setLink(std::optional<QString> name, bool stale) {
    m_link = std::move(name);
    m_linkStale = stale;
}
