// EntityBrowserController: attaching an existing child to the open record
// from a child-record section.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/db/write_job_gate.h"
#include "application/relations/attach_candidates.h"
#include "core/errors/app_exception.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/relations/attach_child_dialog.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace {

bool isMissing(const SqlValue& value) {
    return value.isNull() || (value.isText() && value.toText().trimmed().isEmpty());
}

}  // namespace

QCoro::Task<> EntityBrowserController::attachExistingChild(CollectionRelationMeta relation, SqlValue parentKey,
                                                           QWidget* dialogParent) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    const auto found = m_registry->constFind(relation.childEntity);
    if (found == m_registry->constEnd()) co_return;
    const EntityMeta child = found.value();
    SqlValue attachValue = parentKey;
    if (relation.parentField) {
        attachValue = m_state.detailRecord ? m_state.detailRecord->value(*relation.parentField) : SqlValue();
    }
    if (isMissing(attachValue)) {
        if (m_toast) m_toast(m_messages->saveRecordFirst());
        co_return;
    }

    AttachCandidates::Input input;
    input.child = child;
    input.relation = relation;
    input.attachValue = attachValue;
    input.lookup = AttachCandidates::lookupOn(child, relation.foreignKeyInChild);
    if (input.lookup) input.baseFilter = input.lookup->baseFilter;
    input.parentEntityKey = m_state.activeEntity;

    QPointer<AttachChildDialog> dialog = new AttachChildDialog(*this, std::move(input), dialogParent);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) co_return;
    const std::optional<SqlValue> chosen = dialog->chosenId();
    dialog->deleteLater();
    if (!self || m_disposed || !chosen) co_return;
    co_await _attachChild(child, *chosen, relation.foreignKeyInChild, attachValue);
}

QCoro::Task<> EntityBrowserController::_attachChild(EntityMeta child, SqlValue childId, QString foreignKey,
                                                    SqlValue attachValue) {
    QPointer<EntityBrowserController> self(this);
    // The child may have gone since it was listed.
    const std::optional<SqlRow> stored = m_entityRepo.getById(child.entityKey, childId);
    if (!stored) {
        if (m_toast) m_toast(m_messages->attachFailed());
        co_return;
    }
    // Already attached to this record: nothing to do.
    if (EntityRepoValueCompare::_sameFieldValue(stored->value(foreignKey), attachValue)) co_return;
    if (!isMissing(stored->value(foreignKey))) {
        if (m_toast) m_toast(m_messages->attachFailed(m_messages->attachTakenMeanwhile()));
        co_return;
    }
    SqlRow candidate = *stored;
    candidate.set(foreignKey, attachValue);
    const FieldEditGuard guard = co_await _guardFieldEdit(child, childId, foreignKey, candidate);
    if (!self || m_disposed || guard != FieldEditGuard::Allowed) co_return;
    if (!_validateResourceBookingBeforeSave(child, candidate, childId)) co_return;

    // A long write job's transaction must not take this write in.
    co_await WriteJobGate::of(*this).whenFree();
    if (!self || m_disposed) co_return;

    // The child is read again inside the write's transaction: another write
    // may have given it a parent, or attached it here, while the checks
    // above waited.
    enum class Found { gone, attachable, taken, unchanged };
    Found found = Found::gone;
    SqlRow changeSet;
    changeSet.set(foreignKey, attachValue);
    RecordUpdateResult result;
    try {
        withTransaction(m_entityRepo.executor(), [&] {
            const std::optional<SqlRow> current = m_entityRepo.getById(child.entityKey, childId);
            if (!current) return;
            const SqlValue now = current->value(foreignKey);
            if (EntityRepoValueCompare::_sameFieldValue(now, attachValue)) {
                found = Found::unchanged;
                return;
            }
            if (!isMissing(now)) {
                found = Found::taken;
                return;
            }
            found = Found::attachable;
            result = _writeFieldEdit(child, childId, foreignKey, now, attachValue, changeSet);
        });
    } catch (const std::exception& error) {
        if (m_toast) m_toast(errorText(error));
        co_return;
    }
    if (!self || m_disposed) co_return;
    switch (found) {
    case Found::unchanged:
        co_return;
    case Found::gone:
        if (m_toast) m_toast(m_messages->attachFailed());
        co_return;
    case Found::taken:
        if (m_toast) m_toast(m_messages->attachFailed(m_messages->attachTakenMeanwhile()));
        co_return;
    case Found::attachable:
        break;
    }
    if (result.status != RecordUpdateResult::Status::Written) {
        const bool ruled = result.status == RecordUpdateResult::Status::Blocked && !result.message.trimmed().isEmpty();
        if (m_toast) m_toast(ruled ? result.message : m_messages->attachFailed());
        co_return;
    }
    _noteRealEdit();
    bumpRelationsRefresh();
}
