/*
 * Supplies the browser's user-visible texts, each translated at the moment it is asked for, so a
 * text fetched after a language change comes in the new language. The English source string is the
 * lookup key for its translation, so rewording one here detaches it until the translation files
 * follow. Most texts with a detail append it after the translated part, while two place it through
 * a %1 marker.
 */
#include "presentation/features/entity_browser/entity_browser_messages.h"

// The argument is appended to the translated text, never placed by the
// translation, so a text of the user's (an error, a label) cannot be taken
// for a placeholder.

QString EntityBrowserMessages::createFailed(const QString& error) const {
    return tr("Could not create record: ") + error;
}

QString EntityBrowserMessages::gridLoadFailed(const QString& stage) const {
    // The closing bracket is added outside the translation, so a translated text has to leave its
    // own bracket open.
    return tr("Grid loading failed (stage: ") + stage + QStringLiteral(").");
}

QString EntityBrowserMessages::resourceBookingWarning(const QString& details) const {
    return tr("Resource warning: ") + details;
}

QString EntityBrowserMessages::resourceBookingBlocked(const QString& details) const {
    return tr("Resource conflict: ") + details;
}

// The count follows the text as plain digits, such as "more: 3", so translations need no plural
// forms.
QString EntityBrowserMessages::resourceBookingMore(int count) const { return tr("more: ") + QString::number(count); }

QString EntityBrowserMessages::requiredFields(const QString& labels) const {
    return tr("Fill required fields: ") + labels;
}

QString EntityBrowserMessages::loadEntityFailed() const { return tr("Entity loading failed."); }

QString EntityBrowserMessages::schemaUpdatedFromCloud() const { return tr("Database structure updated from cloud."); }

QString EntityBrowserMessages::editBlockedByRule() const { return tr("Editing is blocked by a rule."); }

QString EntityBrowserMessages::deleteBlockedByRule() const { return tr("Deletion is blocked by a rule."); }

QString EntityBrowserMessages::recordLocked() const { return tr("Record is being edited on another device."); }

QString EntityBrowserMessages::maintenanceLocked() const {
    return tr("Database is in maintenance mode. Editing is temporarily unavailable.");
}

QString EntityBrowserMessages::editSessionChanged() const {
    return tr("The editing session on this device changed. Try again.");
}

QString EntityBrowserMessages::leaseHeldByEarlierEdit() const {
    // The two literals join into one source string and are translated as a whole.
    return tr("An earlier edit on this device still holds this record in the cloud. The cloud frees it within a "
              "minute; try again then.");
}

QString EntityBrowserMessages::recordNotFound() const { return tr("Record not found (possibly deleted)."); }

QString EntityBrowserMessages::deleteFailed(const QString& error) const {
    return tr("Could not delete record: ") + error;
}

QString EntityBrowserMessages::deleteBlockedByRelations(const QString& details) const {
    return tr("Cannot delete: related records exist: ") + details;
}

QString EntityBrowserMessages::deleteBlockedByResourceUsage(const QString& details) const {
    return tr("Cannot delete: resource is already used: ") + details;
}

QString EntityBrowserMessages::schemaRefreshDeferred() const {
    return tr("Structure update received. It will be applied after editing is finished.");
}

QString EntityBrowserMessages::bookingConflictsAfterSync(const QString& details) const {
    // A translation has to keep the %1, or the details are lost. One arg() call does not scan the
    // inserted details again, but a second call chained after it would treat a %1 inside them as a
    // marker.
    return tr("Bookings from another device conflict with the resource rules. %1").arg(details);
}

QString EntityBrowserMessages::bookingConflictsSeen() const { return tr("Got it"); }

QString EntityBrowserMessages::saveRecordFirst() const { return tr("Save the record first."); }

QString EntityBrowserMessages::actionFailed(const QString& error) const { return tr("Action failed: ") + error; }

QString EntityBrowserMessages::attachFailed() const { return tr("The record could not be attached."); }

QString EntityBrowserMessages::attachFailed(const QString& reason) const {
    // A separate source string from the overload without a reason, so each needs its own
    // translation; the same rule about %1 holds here.
    return tr("The record could not be attached. %1").arg(reason);
}

QString EntityBrowserMessages::attachTakenMeanwhile() const { return tr("It already belongs to another record."); }
