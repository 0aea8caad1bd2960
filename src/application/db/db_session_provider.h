#pragma once

#include "application/db/cloud_structure_edit_policy.h"
#include "application/db/db_session.h"
#include "core/state/observable.h"

#include <memory>

// The open database published to the whole application, or none (at start).
// Writers replace the whole value; readers are told of every replacement.
//
// When the published database's file can no longer be read (its connection
// could not open the file again after a storage fault), the provider closes
// that session and publishes none; the catalogue then shows why
// (takeLostNotice).
//
// Every database it publishes gets the provider's structure policy on its
// connection (StructureWriteGuard): once the file is linked to a cloud
// database, its structure changes only in the builder's cloud edit mode.
class DbSessionProvider : public Observable<std::shared_ptr<const DbSession>> {
public:
    explicit DbSessionProvider(QObject* parent = nullptr);

    // True once after the provider closed a database whose file could not
    // be read; reading clears it.
    bool takeLostNotice();
    // Publishes none after a lost database was closed, leaving the notice.
    void publishLost();

    // Told by the builder's cloud edit mode what it found.
    CloudStructureEditPolicy& structureEdits() { return *m_structureEdits; }

private:
    void watchPublished();
    // Closes the published session when it is still the one over `lost`.
    void closeLost(const std::weak_ptr<SqliteDb>& lost);

    bool m_lostNotice = false;
    std::shared_ptr<CloudStructureEditPolicy> m_structureEdits = std::make_shared<CloudStructureEditPolicy>();
};
