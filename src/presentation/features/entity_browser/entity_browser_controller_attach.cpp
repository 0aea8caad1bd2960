// EntityBrowserController: attaching an existing child to the open record
// from a child-record section.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/db/write_job_gate.h"
#include "application/relations/attach_candidates.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/error_text.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/relations/attach_child_dialog.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

// Works in two stages: attachExistingChild settles the value the child's foreign key must take and
// awaits a pick from a dialog, then attachChild checks the picked row, waits for the write gate
// and writes. reportAttachState judges the child's state twice, on a fresh read before the checks
// and on what the service found when writing. The controller may be destroyed or disposed while a
// coroutine is suspended, so self and m_disposed are tested before its members are used again.
// Arguments are taken by value so that they outlive each suspension.
QCoro::Task<> EntityBrowserController::attachExistingChild(CollectionRelationMeta relation, SqlValue parentKey,
                                                           QWidget* dialogParent) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    const auto found = m_registry->constFind(relation.childEntity);
    if (found == m_registry->constEnd()) co_return;
    const EntityMeta child = found.value();
    SqlValue attachValue = parentKey;
    // When the relation names a parentField, the open record's value of that field replaces
    // parentKey entirely, even if it turns out to be missing.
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
    const std::optional<int> finished = co_await DialogFinished(dialog.data());
    // The QPointer turns null if the dialog is destroyed during the wait, for instance along with
    // its parent widget.
    if (!dialog || !finished) co_return;
    const std::optional<SqlValue> chosen = dialog->chosenId();
    // Released before the controller is tested, so the dialog is freed on the early return too.
    dialog->deleteLater();
    if (!self || m_disposed || !chosen) co_return;
    co_await attachChild(child, *chosen, relation.foreignKeyInChild, attachValue);
}

// Returns true only for Attachable; Unchanged stops silently, while Gone and Taken stop with a
// toast.
bool EntityBrowserController::reportAttachState(RecordEditService::AttachState state) {
    switch (state) {
    case RecordEditService::AttachState::Attachable: return true;
    case RecordEditService::AttachState::Unchanged:
        // Already attached to this record: nothing to do.
        return false;
    case RecordEditService::AttachState::Gone:
        if (m_toast) m_toast(m_messages->attachFailed());
        return false;
    case RecordEditService::AttachState::Taken:
        if (m_toast) m_toast(m_messages->attachFailed(m_messages->attachTakenMeanwhile()));
        return false;
    }
    return false;
}

QCoro::Task<> EntityBrowserController::attachChild(EntityMeta child, SqlValue childId, QString foreignKey,
                                                   SqlValue attachValue) {
    QPointer<EntityBrowserController> self(this);
    // The child may have gone, or found a parent, since it was listed.
    const std::optional<SqlRow> stored = m_store.record(child.entityKey, childId);
    if (!reportAttachState(RecordEditService::attachStateOf(stored, foreignKey, attachValue))) co_return;
    // The checks below judge the row as it would stand after the write: the stored values with
    // only the foreign key replaced.
    SqlRow candidate = *stored;
    candidate.set(foreignKey, attachValue);
    const FieldEditGuard guard = co_await guardFieldEdit(child, childId, foreignKey, candidate);
    if (!self || m_disposed || guard != FieldEditGuard::Allowed) co_return;
    if (!validateResourceBookingBeforeSave(child, candidate, childId)) co_return;

    // A long write job's transaction must not take this write in.
    co_await WriteJobGate::of(*this).whenFree();
    if (!self || m_disposed) co_return;

    // The service reads the child again inside the write's unit: another
    // write may have given it a parent, or attached it here, while the
    // checks above waited.
    RecordEditService::AttachResult result;
    try {
        result = m_records.attach(child, childId, foreignKey, attachValue);
    } catch (const std::exception& error) {
        if (m_toast) m_toast(errorText(error));
        co_return;
    }
    if (!self || m_disposed) co_return;
    // Tested before the write status, so a child found already attached here ends quietly instead
    // of as a failure.
    if (!reportAttachState(result.found)) co_return;
    if (result.written != RecordUpdateResult::Status::Written) {
        // A reason is shown only for a Blocked write with visible text; one of just spaces trims
        // to empty and gives the general message.
        const bool ruled = result.written == RecordUpdateResult::Status::Blocked && !result.reason.trimmed().isEmpty();
        if (m_toast) m_toast(ruled ? result.reason : m_messages->attachFailed());
        co_return;
    }
    // Reached only once the row was written, so refused or failed attempts trigger no refresh.
    noteRealEdit();
    bumpRelationsRefresh();
}
