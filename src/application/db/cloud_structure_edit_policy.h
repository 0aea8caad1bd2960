#pragma once

#include "data/sqlite/structure_write_guard.h"

#include <QCoreApplication>
#include <QString>

#include <mutex>
#include <optional>

// The application's answer to the structure guard of the open database's
// connection (StructureWriteGuard): the structure of a database linked to a
// cloud database may change here only while this device holds that cloud
// database's maintenance, which the builder's cloud edit mode takes and
// reports (BuilderCloudEditController). Kept by the DbSessionProvider for
// every database it publishes, so that the answer outlives the builder page:
// a calendar or a booking rule changed after leaving the builder is judged
// by the maintenance last seen there.
//
// Asked from inside a commit, possibly on a worker thread: the state is
// behind a mutex and the answer never throws.
class CloudStructureEditPolicy : public StructureWritePolicy {
    Q_DECLARE_TR_FUNCTIONS(CloudStructureEditPolicy)
public:
    // What the last refresh of the cloud edit mode found for `cloudDbName`:
    // whether this device holds its maintenance.
    void setMaintenanceHeld(const QString& cloudDbName, bool held);
    std::optional<QString> structureChangeRefusal(const QString& cloudDbName) const noexcept override;

    // The refusal, naming the cloud database.
    static QString refusalText(const QString& cloudDbName);

private:
    mutable std::mutex m_mutex;
    // The cloud database whose maintenance this device holds; none when it
    // holds none.
    std::optional<QString> m_heldFor;
};
