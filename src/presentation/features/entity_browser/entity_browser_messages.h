#pragma once

#include <QCoreApplication>
#include <QString>

#include <memory>

class CsvImportMessages;

// The texts the entity browser's controller shows, in the language in force
// when each is asked for.
class EntityBrowserMessages {
    Q_DECLARE_TR_FUNCTIONS(EntityBrowserMessages)

public:
    virtual ~EntityBrowserMessages() = default;

    virtual QString createFailed(const QString& error) const;
    virtual QString gridLoadFailed(const QString& stage) const;
    virtual QString resourceBookingWarning(const QString& details) const;
    virtual QString resourceBookingBlocked(const QString& details) const;
    virtual QString resourceBookingMore(int count) const;
    virtual QString requiredFields(const QString& labels) const;
    virtual QString loadEntityFailed() const;
    virtual QString schemaUpdatedFromCloud() const;
    virtual QString editBlockedByRule() const;
    virtual QString deleteBlockedByRule() const;
    virtual QString recordLocked() const;
    virtual QString maintenanceLocked() const;
    virtual QString editSessionChanged() const;
    // This device holds the record's lease under a token it no longer knows.
    virtual QString leaseHeldByEarlierEdit() const;
    virtual QString recordNotFound() const;
    virtual QString deleteFailed(const QString& error) const;
    virtual QString deleteBlockedByRelations(const QString& details) const;
    virtual QString deleteBlockedByResourceUsage(const QString& details) const;
    virtual QString schemaRefreshDeferred() const;
    // A sync brought bookings that break a resource rule; `details` names
    // them.
    virtual QString bookingConflictsAfterSync(const QString& details) const;
    // The action that closes the note of booking conflicts once read.
    virtual QString bookingConflictsSeen() const;
    virtual QString saveRecordFirst() const;
    virtual QString actionFailed(const QString& error) const;
    // A chosen child that could not be attached (gone, or nothing written).
    virtual QString attachFailed() const;
    // The same with the reason after it.
    virtual QString attachFailed(const QString& reason) const;
    // The reason when the chosen child got a parent after it was listed.
    virtual QString attachTakenMeanwhile() const;
    // The texts of the CSV import, a new object on each call.
    virtual std::shared_ptr<const CsvImportMessages> csvImportMessages() const;
};
