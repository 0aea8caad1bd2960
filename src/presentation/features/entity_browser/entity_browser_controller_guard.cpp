// EntityBrowserController: the rule guard, the values a field edit derives,
// the field actions and the resource booking check of a save.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/actions/meta_action_step_executor.h"

#include <QCoreApplication>

namespace {

// Any scope other than this one gets the edit wording as its default message in checkGuard.
const QString kGuardScopeDelete = QStringLiteral("delete");

// The pieces of the booking details.
class ResourceBookingDetailTexts {
    // Gives this plain class a tr() with the class name as translation context, so renaming the
    // class detaches its existing translations.
    Q_DECLARE_TR_FUNCTIONS(ResourceBookingDetailTexts)

public:
    // These pieces carry their own leading punctuation because they are appended directly to the
    // rule name and label.
    static QString fillResource() { return tr(": fill resource"); }
    static QString fillInterval() { return tr(": fill start/end or duration"); }
    static QString conflicts() { return tr(", conflicts: "); }
};

}  // namespace

// Returns the reason for a refusal, or nothing when the change may go on. A lock held elsewhere is
// answered first, and the rules are then not consulted.
std::optional<QString> EntityBrowserController::checkGuard(const EntityMeta& meta, const SqlValue& id,
                                                           const QString& scope,
                                                           const std::optional<QString>& fieldName,
                                                           const std::optional<SqlRow>& recordOverride) {
    if (auto lock = lockBlockMessage(meta, id)) return lock;
    RecordRuleGuard::Request request;
    request.scope = scope;
    request.fieldName = fieldName;
    request.recordOverride = recordOverride;
    request.defaultMessage =
        scope == kGuardScopeDelete ? m_messages->deleteBlockedByRule() : m_messages->editBlockedByRule();
    return m_records.ruleRefusal(meta, id, request);
}

// Shows the notices itself but leaves the record alone: the derived values are returned for the
// caller to merge.
SqlRow EntityBrowserController::applyCrossFilters(const EntityMeta& meta, const QString& field, const SqlRow& record) {
    FieldDerivations::CrossFilterChanges out = m_records.crossFilters(meta, field, record);
    if (m_toast) {
        for (const QString& notice : out.notices) m_toast(notice);
    }
    return out.changes;
}

SqlRow EntityBrowserController::applyAutoFillRules(const EntityMeta& meta, const QString& field, const SqlRow& record) {
    return m_records.autoFill(meta, field, record);
}

// The one test of emptiness behind missingRequired, shared with the action values, so both agree
// on what counts as empty.
bool EntityBrowserController::isMissing(const SqlValue& value) { return isEmptyActionValue(value); }

// Answers whether the save may go on. Violations that don't block only raise a warning toast and
// still return true. A new record has no id yet, so persistDraft passes none.
bool EntityBrowserController::validateResourceBookingBeforeSave(const EntityMeta& meta, const SqlRow& values,
                                                                const std::optional<SqlValue>& id) {
    if (!m_bookingValidator) return true;
    const ResourceBookingValidationResult result =
        m_store.checkBooking(*m_bookingValidator, *m_registry, meta.entityKey, values, id);
    if (!result.hasViolations()) return true;
    const QString details = resourceBookingDetails(meta, result.violations);
    const bool blocked = result.hasBlockingViolations();
    if (m_toast)
        m_toast(blocked ? m_messages->resourceBookingBlocked(details) : m_messages->resourceBookingWarning(details));
    return !blocked;
}

// Spells out at most three violations and sums up the rest: five give three entries and a "more"
// entry for 2, joined by semicolons.
QString EntityBrowserController::resourceBookingDetails(const EntityMeta& meta,
                                                        const QList<ResourceBookingViolation>& violations) {
    constexpr int kShown = 3;
    QStringList items;
    for (qsizetype i = 0; i < violations.size() && i < kShown; ++i) {
        const ResourceBookingViolation& v = violations.at(i);
        QString label = meta.hasField(v.resourceField) ? meta.field(v.resourceField).label : v.resourceField;
        // Rule "Rooms", field label "Room" and resource "A1" with two conflicting records give
        // "Rooms, Room: A1, conflicts: 2". For a null resource no name is added.
        if (const auto shown = resourceDisplayLabel(meta, v)) label += QStringLiteral(": ") + *shown;
        const QString head = v.ruleName + QStringLiteral(", ") + label;
        // The order matters: a missing resource is reported before a missing start or end, and
        // conflicts are counted only when all three are there.
        if (v.resourceValue.isNull()) {
            items.append(head + ResourceBookingDetailTexts::fillResource());
        } else if (v.start.isNull() || v.end.isNull()) {
            items.append(head + ResourceBookingDetailTexts::fillInterval());
        } else {
            items.append(head + ResourceBookingDetailTexts::conflicts() +
                         QString::number(v.conflictingRecordIds.size()));
        }
    }
    if (violations.size() > kShown)
        items.append(m_messages->resourceBookingMore(static_cast<int>(violations.size() - kShown)));
    return items.join(QStringLiteral("; "));
}

std::optional<QString> EntityBrowserController::resourceDisplayLabel(const EntityMeta& meta,
                                                                     const ResourceBookingViolation& violation) {
    if (violation.resourceValue.isNull()) return std::nullopt;
    for (const LookupFieldMeta& lookup : meta.lookups) {
        if (lookup.fieldName != violation.resourceField) continue;
        // Without a label, the value itself names the resource.
        if (auto label = m_store.recordLabel(lookup.lookupEntity, violation.resourceValue, lookup.labelField))
            return label;
        // Only the first lookup on the field is tried; if it yields no label, the raw value is
        // used as for a field without a lookup.
        break;
    }
    return violation.resourceValue.toText();
}
