/*
 * Holds the published database session and swaps it in a fixed order: the leave check, the
 * caller's onceLeft step, the onlyOver test, closing the previous handle, then publishing. A
 * change of session also arms the new connection's lost handler; a loss comes back through the
 * event loop to closeLost, which closes the session and publishes none.
 */
#include "application/db/db_session_provider.h"

#include "application/application_log_category.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QDebug>
#include <QPointer>

#include <QCoro/QCoroTask>

DbSessionProvider::DbSessionProvider(QObject* parent) : Observable(nullptr, parent) {
    connect(this, &ObservableBase::changed, this, &DbSessionProvider::watchPublished);
}

namespace {

QCoro::Task<> closeAndUnpublish(QPointer<DbSessionProvider> self, std::shared_ptr<const DbSession> session) {
    try {
        co_await session->close();
    } catch (const std::exception& e) {
        qCWarning(lcApplication) << "Closing a database whose file could not be read failed:" << e.what();
    }
    // Another session may have been published during the close; that one must stay.
    if (self && self->value() == session) self->publishLost();
}

}  // namespace

QCoro::Task<std::optional<DbSessionLeave>> DbSessionProvider::leaveOpenWork() {
    // Copied: the check may run an event loop in which it is set again.
    const LeaveCheck check = m_leaveCheck;
    if (check && value() && !co_await check()) co_return std::nullopt;
    co_return DbSessionLeave();
}

QCoro::Task<DbSessionProvider::Replacement> DbSessionProvider::replaceOpen(std::shared_ptr<const DbSession> next,
                                                                          ReplaceOptions options) {
    Replacement outcome;
    std::optional<DbSessionLeave> left = co_await leaveOpenWork();
    if (!left) co_return outcome;
    outcome.left = true;
    if (options.onceLeft && !options.onceLeft()) co_return outcome;
    // Read only now, since the published session may have changed while the leave check was
    // awaited.
    const std::shared_ptr<const DbSession> previous = value();
    if (options.onlyOver && previous != options.onlyOver) co_return outcome;
    // A session over the same connection (a new name, a new structure)
    // keeps it open.
    if (previous && !(next && next->db() == previous->db())) {
        // A failed close does not stop the swap: the next session is published anyway, so done and
        // closeFailure can both be set.
        try {
            co_await previous->close();
        } catch (...) {
            outcome.closeFailure = std::current_exception();
        }
    }
    publish(std::move(next), std::move(*left));
    outcome.done = true;
    co_return outcome;
}

void DbSessionProvider::publish(std::shared_ptr<const DbSession> next, DbSessionLeave left) {
    Q_UNUSED(left);
    set(std::move(next));
}

void DbSessionProvider::publishLost() {
    // Set before the change goes out, so a listener to it can already take the notice.
    m_lostNotice = true;
    set(nullptr);
}

bool DbSessionProvider::takeLostNotice() { return std::exchange(m_lostNotice, false); }

void DbSessionProvider::watchPublished() {
    const std::shared_ptr<const DbSession>& session = value();
    if (!session || !session->db()) return;
    session->db()->connection()->setStructureWritePolicy(m_structureEdits);
    // Told on the thread whose connection failed (the UI thread or the
    // worker reader's): the session is closed later, on the UI thread, once
    // the failing call has returned.
    QPointer<DbSessionProvider> self(this);
    // Weak, because the handler is stored on this handle's own connection: a strong reference
    // would form a cycle.
    std::weak_ptr<SqliteDb> db = session->db();
    session->db()->connection()->setLostHandler([self, db] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, db] {
                if (self) self->closeLost(db);
            },
            Qt::QueuedConnection);
    });
}

// The call arrives late: a handle that is gone or replaced by then is ignored. Handles are
// compared, not sessions, so after a rename the new session over the lost handle is still closed.
void DbSessionProvider::closeLost(const std::weak_ptr<SqliteDb>& lost) {
    const std::shared_ptr<const DbSession> session = value();
    const std::shared_ptr<SqliteDb> db = lost.lock();
    if (!session || !db || session->db() != db) return;
    (void)closeAndUnpublish(this, session);
}
