// EntityBrowserController: moving between entities and records, the back
// stack, the presets and the table list's arrangement.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/records/browser_table_store.h"

#include <QPointer>

// Moves the browser between entities, records and presets by emitting the state change first and
// loading rows afterwards. Methods that leave a form ask mayLeaveForm before they touch the state,
// then test self ahead of m_disposed, because the controller may be destroyed during the wait and
// its members are then unreadable. openRelated pushes the place it leaves onto navStack and goBack
// returns to it. An engaged but empty optional in a change clears that field, while an unassigned
// one, such as draftRecord without dropDraft, is left out.
void EntityBrowserController::showEntity(const QString& key, bool dropDraft) {
    EntityBrowserState::Changes changes;
    changes.activeEntity = key;
    changes.selectedId = std::optional<SqlValue>();
    changes.detailRecord = std::optional<SqlRow>();
    if (dropDraft) changes.draftRecord = std::optional<SqlRow>();
    changes.loadingDetail = false;
    emitChanges(changes);
}

QCoro::Task<> EntityBrowserController::changeEntity(QString key) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed) co_return;
    // Reached only once leaving is granted: a refusal above keeps the lock, the stored key and the
    // shown entity as they were.
    releaseLock();
    storeLastEntityKey(key);
    showEntity(key, true);
    co_await loadEntity(key, true);
}

QCoro::Task<> EntityBrowserController::openRecord(QString key, SqlValue id) {
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed) co_return;
    if (!m_registry->contains(key)) {
        if (m_toast) m_toast(m_messages->recordNotFound());
        co_return;
    }
    // Within the entity already shown there is no switch and no reload; selectRow alone does the
    // work.
    if (key != m_state.activeEntity) {
        releaseLock();
        storeLastEntityKey(key);
        showEntity(key, true);
        co_await loadEntity(key, false);
        if (!self || m_disposed) co_return;
    }
    co_await selectRow(id);
}

// Ids are compared by their text, so an integer 5 and a text "5" count as the same record if both
// render alike.
bool EntityBrowserController::sameRecordId(const SqlValue& a, const SqlValue& b) { return a.toText() == b.toText(); }

QCoro::Task<> EntityBrowserController::onCalendarRecordTap(QString key, SqlValue id) {
    // A second tap on the selected record closes it. With a draft open the tap goes to openRecord
    // instead, which asks before leaving the form.
    if (key == m_state.activeEntity && !m_state.draftRecord && m_state.selectedId &&
        sameRecordId(*m_state.selectedId, id)) {
        co_await clearSelection();
    } else {
        co_await openRecord(key, id);
    }
}

// Works on a copy and leaves the state alone; the caller must emit the result. Past kMaxNavEntries
// the oldest entry falls off, so the latest steps stay reachable.
QList<NavEntry> EntityBrowserController::pushNavEntry(const NavEntry& entry) const {
    QList<NavEntry> stack = m_state.navStack;
    stack.append(entry);
    while (stack.size() > kMaxNavEntries) stack.removeFirst();
    return stack;
}

QCoro::Task<> EntityBrowserController::openRelated(QString key, SqlValue id) {
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed || !m_state.selectedId) co_return;
    EntityBrowserState::Changes pushed;
    // Must come before showEntity, which overwrites activeEntity and clears selectedId, the two
    // values stored here.
    pushed.navStack = pushNavEntry(NavEntry{m_state.activeEntity, m_state.selectedId});
    emitChanges(pushed);
    showEntity(key, false);
    co_await loadEntity(key, false);
    // An entity the registry lacks has been reported by the load; there is
    // no record of it to select.
    if (!self || m_disposed || !m_registry->contains(key)) co_return;
    co_await selectRow(id);
}

QCoro::Task<> EntityBrowserController::goBack() {
    if (m_state.navStack.isEmpty()) co_return;
    QPointer<EntityBrowserController> self(this);
    // The stack is tested again because it may have emptied during the wait, and takeLast needs at
    // least one entry.
    if (!co_await mayLeaveForm() || !self || m_disposed || m_state.navStack.isEmpty()) co_return;
    releaseLock();
    QList<NavEntry> stack = m_state.navStack;
    const NavEntry entry = stack.takeLast();
    EntityBrowserState::Changes popped;
    popped.navStack = stack;
    emitChanges(popped);
    showEntity(entry.fromEntity, false);
    co_await loadEntity(entry.fromEntity, false);
    if (!self || m_disposed || !entry.fromId || !m_registry->contains(entry.fromEntity)) co_return;
    co_await selectRow(*entry.fromId);
}

QCoro::Task<> EntityBrowserController::changePreset(qint64 id) {
    const EntityMeta meta = activeMeta();
    EntityBrowserState::Changes changes;
    changes.activePreset = m_choices.activate(meta, id);
    emitChanges(changes);
    co_await loadRows();
}

// Columns are compared as sets, so changing "name, date" to "date, name" needs no new read.
// Differences outside columns, filters and sort, such as grouping, do not count either.
bool EntityBrowserController::sameRowsQuery(const ViewPreset& a, const ViewPreset& b) {
    const QSet<QString> columnsA(a.columns().cbegin(), a.columns().cend());
    const QSet<QString> columnsB(b.columns().cbegin(), b.columns().cend());
    return columnsA == columnsB && a.filters() == b.filters() && a.sort() == b.sort();
}

QCoro::Task<> EntityBrowserController::updatePreset(ViewPreset preset) {
    const EntityMeta meta = activeMeta();
    const ViewPreset before = m_state.activePreset;
    const ViewPreset stored = m_choices.store(meta, preset, before.id());
    EntityBrowserState::Changes changes;
    changes.activePreset = stored;
    emitChanges(changes);
    // Compares with what store returned rather than with the argument, so the decision rests on
    // the preset now active.
    if (!sameRowsQuery(before, stored)) co_await loadRows();
}

void EntityBrowserController::updateSidebarOrder(const QStringList& keys) { m_store.tables().writeSidebarOrder(keys); }

void EntityBrowserController::updateSidebarHidden(const QSet<QString>& hidden) {
    m_store.tables().writeSidebarHidden(m_registry->keys(), hidden);
}

void EntityBrowserController::storeLastEntityKey(const QString& key) {
    try {
        m_store.tables().writeAppMeta(kLastEntityKey, key);
    } catch (const std::exception&) {
        // The next start opens the default entity instead; nothing is lost.
    }
}
