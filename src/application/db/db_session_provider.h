#pragma once

#include "application/db/cloud_structure_edit_policy.h"
#include "application/db/db_session.h"
#include "core/state/observable.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// That what the user had open over the published database (a record form
// with what was typed into it) has been left: only the provider's own leave
// makes one, and its publish takes one.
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
// The program replaces or closes the open database in one way, replaceOpen:
// what is open over the published database is left first (before anything
// of it is closed), then the published session is closed, then the next one
// published. What leaves the open work is set by the app (the browser's way
// out of its record form: typed edits of a stored record saved, a typed new
// record kept unless the user discards it); when the user keeps the work,
// nothing of the database changes. Only the provider's own close of a
// database whose file is lost goes around it: nothing can be saved into that
// file any more.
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

    // What a replacement came to.
    struct Replacement {
        // False: the user kept the open work; nothing changed.
        bool left = false;
        // False: nothing was closed or published (the work was kept, the
        // published session was no longer the expected one, or `onceLeft`
        // gave up), and a connection the caller opened for `next` is still
        // the caller's.
        bool done = false;
        // The previous session failed to close. Its handle is gone all the
        // same, so `next` was published; the caller reports the failure.
        std::exception_ptr closeFailure;
    };
    struct ReplaceOptions {
        // Replace only while this session is the published one (a database
        // published again under a new name or after a structure update).
        std::shared_ptr<const DbSession> onlyOver;
        // Work that needs the open work left first and is done before
        // anything is closed, whichever session is published by then (a
        // rename of the catalogue entry). False, or an exception (which
        // reaches the caller), and nothing is closed or published.
        std::function<bool()> onceLeft;
    };
    // Leaves what is open over the published database, closes the published
    // session (unless `next` keeps its connection) and publishes `next`
    // (none: no database open).
    QCoro::Task<Replacement> replaceOpen(std::shared_ptr<const DbSession> next, ReplaceOptions options = {});

    // True once after the provider closed a database whose file could not
    // be read; reading clears it.
    bool takeLostNotice();
    // Publishes none after a lost database was closed, leaving the notice.
    void publishLost();

    // Told by the builder's cloud edit mode what it found.
    CloudStructureEditPolicy& structureEdits() { return *m_structureEdits; }

private:
    // Leaves what is open over the published database: none when the user
    // keeps it, and then nothing changes.
    QCoro::Task<std::optional<DbSessionLeave>> leaveOpenWork();
    // Publishes `next` in place of the published one, whose open work `left`
    // says was left.
    void publish(std::shared_ptr<const DbSession> next, DbSessionLeave left);
    void watchPublished();
    // Closes the published session when it is still the one over `lost`.
    void closeLost(const std::weak_ptr<SqliteDb>& lost);

    bool m_lostNotice = false;
    LeaveCheck m_leaveCheck;
    std::shared_ptr<CloudStructureEditPolicy> m_structureEdits = std::make_shared<CloudStructureEditPolicy>();
};
