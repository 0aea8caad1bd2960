// EntityBrowserController: drafts of new records and storing them.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/db/write_job_gate.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/error_text.h"

#include <QPointer>
#include <QPromise>

#include <optional>

namespace {

// How long a new record waits for the device's registration before it is
// stored as when the server refuses (the limit of a lease request).
constexpr std::chrono::milliseconds kDeviceRegistrationWait{5000};

void mergeDefaults(SqlRow& into, const SqlRow& changes) {
    for (int i = 0; i < changes.size(); ++i) into.set(changes.keys().at(i), changes.at(i));
}

QString labelOf(const FieldMeta& field) { return field.label.trimmed().isEmpty() ? field.name : field.label; }

// Clears a flag when the scope ends, however it ends.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// The end of a draft's store as a future: finished when this goes.
class StoreDone {
public:
    StoreDone() { m_promise.start(); }
    ~StoreDone() { m_promise.finish(); }
    StoreDone(const StoreDone&) = delete;
    StoreDone& operator=(const StoreDone&) = delete;
    QFuture<void> future() { return m_promise.future(); }

private:
    QPromise<void> m_promise;
};

// A draft shown in place of any record (of `entityKey` when given).
EntityBrowserState::Changes showingDraft(const SqlRow& draft, const std::optional<QString>& entityKey = std::nullopt) {
    EntityBrowserState::Changes changes;
    changes.activeEntity = entityKey;
    changes.selectedId = std::optional<SqlValue>();
    changes.detailRecord = std::optional<SqlRow>();
    changes.draftRecord = std::optional<SqlRow>(draft);
    changes.loadingDetail = false;
    return changes;
}

}  // namespace

SqlRow EntityBrowserController::newDraft(const EntityMeta& meta, SqlRow prefill) {
    SqlRow draft = std::move(prefill);
    // A bool that must hold a value starts as false, so it never counts as
    // missing.
    for (const FieldMeta& field : meta.fields) {
        if (field.type == FieldType::Bool && !field.isNullable && !field.isReadonly && !draft.contains(field.name))
            draft.set(field.name, SqlValue(0));
    }
    mergeDefaults(draft, applyDefaults(meta, draft));
    return draft;
}

SqlRow EntityBrowserController::applyDefaults(const EntityMeta& meta, const SqlRow& record) {
    return m_records.defaults(meta, record);
}

bool EntityBrowserController::isDraftValid(const EntityMeta& meta, const SqlRow& record) const {
    return missingRequired(meta, record).isEmpty();
}

QList<FieldMeta> EntityBrowserController::missingRequired(const EntityMeta& meta, const SqlRow& record) const {
    QList<FieldMeta> missing;
    for (const FieldMeta& field : meta.requiredFields()) {
        if (isMissing(record.value(field.name))) missing.append(field);
    }
    return missing;
}

QCoro::Task<> EntityBrowserController::createRecord(bool autoPersist) {
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed) co_return;
    const EntityMeta meta = activeMeta();
    const SqlRow draft = newDraft(meta, SqlRow());
    m_draftEdited = false;
    ++m_draftNo;
    emitChanges(showingDraft(draft));
    if (autoPersist) co_await _tryPersistDraft(meta, draft);
}

QCoro::Task<> EntityBrowserController::openCreateRecord(QString entityKey, SqlRow prefill) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed) co_return;
    const auto found = m_registry->constFind(entityKey);
    if (found == m_registry->constEnd()) {
        if (m_toast) m_toast(m_messages->loadEntityFailed());
        co_return;
    }
    const EntityMeta meta = *found;
    releaseLock();
    storeLastEntityKey(entityKey);
    const SqlRow draft = newDraft(meta, std::move(prefill));
    m_draftEdited = false;
    ++m_draftNo;
    emitChanges(showingDraft(draft, entityKey));
    co_await loadEntity(entityKey, false);
    if (!self || m_disposed) co_return;
    EntityBrowserState::Changes again;
    again.draftRecord = std::optional<SqlRow>(draft);
    emitChanges(again);
    co_await _tryPersistDraft(meta, draft);
}

QCoro::Task<> EntityBrowserController::openEntityForCreate(QString entityKey, std::optional<QString> fromEntity,
                                                           std::optional<QString> fromField,
                                                           std::optional<SqlValue> fromId) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed) co_return;
    if (fromEntity) {
        EntityBrowserState::Changes pushed;
        pushed.navStack = pushNavEntry(NavEntry{*fromEntity, fromId});
        emitChanges(pushed);
        m_pendingLookupCreate =
            LookupCreateReturn{*fromEntity, fromId.value_or(SqlValue()), fromField.value_or(QString()), entityKey};
    }
    showEntity(entityKey, true);
    co_await loadEntity(entityKey, false);
    if (!self || m_disposed || !m_registry->contains(entityKey)) co_return;
    // A record made for a lookup is stored at its first edit.
    co_await createRecord(!fromEntity.has_value());
}

QCoro::Task<> EntityBrowserController::createRelatedRecord(QString childEntityKey, QString foreignKeyField,
                                                           SqlValue parentId) {
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm() || !self || m_disposed || !m_state.selectedId) co_return;
    EntityBrowserState::Changes pushed;
    pushed.navStack = pushNavEntry(NavEntry{m_state.activeEntity, m_state.selectedId});
    emitChanges(pushed);
    const auto found = m_registry->constFind(childEntityKey);
    if (found == m_registry->constEnd()) throw StateError(QStringLiteral("Unknown entity: ") + childEntityKey);
    const EntityMeta meta = *found;
    SqlRow prefill;
    prefill.set(foreignKeyField, parentId);
    const SqlRow draft = newDraft(meta, prefill);
    m_draftEdited = false;
    ++m_draftNo;
    emitChanges(showingDraft(draft, childEntityKey));
    co_await loadEntity(childEntityKey, false);
    if (!self || m_disposed) co_return;
    co_await _tryPersistDraft(meta, draft);
}

void EntityBrowserController::bumpRelationsRefresh() {
    EntityBrowserState::Changes changes;
    changes.relationsRefresh = m_state.relationsRefresh + 1;
    emitChanges(changes);
}

QCoro::Task<> EntityBrowserController::_tryPersistDraft(EntityMeta meta, SqlRow draft) {
    if (m_disposed) co_return;
    // One store per draft at a time: this edit is merged into the state's
    // draft already, and the running store saves it to the new record.
    if (m_draftPersisting) co_return;

    draft = m_records.completeDraft(meta, std::move(draft));
    if (m_state.draftRecord && m_state.activeEntity == meta.entityKey) {
        // The added values show with the draft, and edits from now on build
        // on them.
        EntityBrowserState::Changes shown;
        shown.draftRecord = std::optional<SqlRow>(draft);
        emitChanges(shown);
    }

    const QList<FieldMeta> missing = missingRequired(meta, draft);
    if (!missing.isEmpty()) {
        QStringList names;
        QStringList labels;
        for (const FieldMeta& field : missing) {
            names.append(field.name);
            labels.append(labelOf(field));
        }
        const QString key = names.join(QLatin1Char(','));
        if (key != m_lastRequiredFieldsKey) {
            m_lastRequiredFieldsKey = key;
            if (m_toast) m_toast(m_messages->requiredFields(labels.join(QStringLiteral(", "))));
        }
        co_return;
    }
    m_lastRequiredFieldsKey.reset();
    co_await persistDraft(std::move(meta), std::move(draft));
}

QCoro::Task<> EntityBrowserController::persistDraft(EntityMeta meta, SqlRow draft) {
    QPointer<EntityBrowserController> self(this);
    // Finished once the record is stored, or however this store ends
    // before that (also when its frame goes unfinished); what follows the
    // store (the rows read again, the sync) is nothing a way out waits for.
    std::optional<StoreDone> done(std::in_place);
    m_draftStore = done->future();
    std::optional<SqlValue> newId;
    {
        const FlagScope persisting(m_draftPersisting);
        // A linked database makes the new record's id from the server device
        // id: the registration comes first, and its failure is the insert's
        // to report. A server that does not answer holds the record no
        // longer than a refusing one: past the limit the record is stored
        // with the id this device was given before (or fails as without one)
        // while the registration goes on as the sync service's own job.
        const quint64 draftNo = m_draftNo;
        if (std::shared_ptr<CloudSyncSession> session = m_syncSession) {
            co_await session->service().ensureDeviceRegistrationWithin(*m_clock, kDeviceRegistrationWait);
            if (!self || m_disposed) co_return;
        }
        co_await WriteJobGate::of(*this).whenFree();
        if (!self || m_disposed) co_return;
        // The user discarded the draft or opened another one meanwhile.
        if (draftNo != m_draftNo) co_return;
        // What was typed during the waits goes into the record itself.
        if (m_state.draftRecord && m_state.activeEntity == meta.entityKey && isDraftValid(meta, *m_state.draftRecord))
            draft = *m_state.draftRecord;

        std::optional<RecordEditService::LookupLink> link;
        if (m_pendingLookupCreate && m_pendingLookupCreate->entityKey == meta.entityKey)
            link = RecordEditService::LookupLink{m_pendingLookupCreate->fromEntity, m_pendingLookupCreate->fromId,
                                                 m_pendingLookupCreate->fromField};
        RecordEditService::CreateResult created;
        try {
            if (!validateResourceBookingBeforeSave(meta, draft, std::nullopt)) co_return;
            created = m_records.insertDraft(meta, draft, link);
        } catch (const std::exception& error) {
            if (self && !m_disposed && m_toast) m_toast(m_messages->createFailed(errorText(error)));
            co_return;
        }
        if (!self || m_disposed) co_return;
        // The origin's relations show the new link.
        if (created.linked) bumpRelationsRefresh();
        newId = created.id;
        if (link) m_pendingLookupCreate.reset();
    }

    // Edits that arrived while the record was being stored.
    SqlRow later;
    if (m_state.draftRecord) {
        const SqlRow& current = *m_state.draftRecord;
        for (int i = 0; i < current.size(); ++i) {
            const QString& name = current.keys().at(i);
            if (current.at(i) != draft.value(name)) later.set(name, current.at(i));
        }
    }

    const SqlValue id = *newId;
    m_choices.rememberSelection(meta.entityKey, id.toVariant());
    SqlRow shown = draft;
    shown.set(meta.primaryKey, id);
    EntityBrowserState::Changes stored;
    stored.selectedId = std::optional<SqlValue>(id);
    stored.detailRecord = std::optional<SqlRow>(shown);
    stored.draftRecord = std::optional<SqlRow>();
    stored.loadingDetail = false;
    emitChanges(stored);
    done.reset();

    co_await loadRows();
    if (!self || m_disposed) co_return;
    const std::optional<SqlRow> row = m_store.record(meta.entityKey, id);
    if (row && isSelected(id) && m_state.activeEntity == meta.entityKey) {
        EntityBrowserState::Changes reread;
        reread.detailRecord = row;
        reread.loadingDetail = false;
        emitChanges(reread);
    }
    openView(meta.entityKey, id);
    co_await triggerSync();
    if (!self || m_disposed) co_return;

    for (int i = 0; i < later.size(); ++i) {
        co_await patchDetailField(later.keys().at(i), later.at(i), id);
        if (!self || m_disposed) co_return;
    }
}
