#pragma once

#include "application/db/cloud_structure_edit_policy.h"
#include "application/db/db_session.h"
#include "core/state/observable.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// That what the user had open over the published database (a record form
// with what was typed into it) has been left: only
// DbSessionProvider::leaveOpenWork gives one, and a replacement of the
// published database takes one.
class DbSessionLeave {
public:
    DbSessionLeave(DbSessionLeave&&) = default;
    DbSessionLeave& operator=(DbSessionLeave&&) = default;
    DbSessionLeave(const DbSessionLeave&) = delete;
    DbSessionLeave& operator=(const DbSessionLeave&) = delete;

private:
    friend class DbSessionProvider;
    DbSessionLeave() = default;
};

// The open database published to the whole application, or none (at start).
// Writers replace the whole value; readers are told of every replacement.
//
// The program replaces or closes the open database in one way: it asks
// leaveOpenWork first (before it closes the previous session), then hands
// what that gave to publish. What leaves the open work is set by the app
// (the browser's way out of its record form: typed edits of a stored record
// saved, a typed new record kept unless the user discards it); when the user
// keeps the work, nothing of the database changes. Only the provider's own
// close of a database whose file is lost goes around it: nothing can be
// saved into that file any more.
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

    // Answers whether what is open over the published database may go; it
    // may ask the user. None lets every change go.
    using LeaveCheck = std::function<QCoro::Task<bool>()>;
    void setLeaveCheck(LeaveCheck check) { m_leaveCheck = std::move(check); }
    // Leaves what is open over the published database: none when the user
    // keeps it, and then the caller changes nothing.
    QCoro::Task<std::optional<DbSessionLeave>> leaveOpenWork();
    // Publishes `next` (none: no database open) in place of the published
    // one, whose open work `left` says was left.
    void publish(std::shared_ptr<const DbSession> next, DbSessionLeave left);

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
    LeaveCheck m_leaveCheck;
    std::shared_ptr<CloudStructureEditPolicy> m_structureEdits = std::make_shared<CloudStructureEditPolicy>();
};
