#pragma once

#include "core/errors/app_exception.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class SqliteConnection;

// Raised when the caller's job asked the running check to stop.
class IntegrityCheckCancelled : public StateError {
public:
    IntegrityCheckCancelled() : StateError(QStringLiteral("The integrity check was cancelled.")) {}
    // Whether `error` is such a stop.
    static bool holds(const std::exception_ptr& error);
};

// Whether a database file is whole. Every copy the program makes and then
// trusts (a conversion, a plaintext copy, a backup, a snapshot, a database
// built from a template or a dump, an imported or exported file) passes the
// full check before it replaces or stands beside its original.
//
// The full check is "PRAGMA integrity_check": every page of every table and
// index, each index's entries counted against its table's rows, and each
// row looked up in each of its indexes. The quick check ("PRAGMA
// quick_check") reads the same pages and counts the entries but looks no
// row up, so an index entry that holds another value than its row passes
// it; it serves where a file is opened, and for the copies that copyDepth()
// gives it to. The lookups are one b-tree search per row and index: on an
// encrypted file whose index is in another order than its table, with a
// page cache far smaller than the file, they decrypt pages again and again.
class SqliteIntegrityCheck {
    Q_DECLARE_TR_FUNCTIONS(SqliteIntegrityCheck)

public:
    enum class Depth { quick, full };

    // How a copy was made, which decides the check it needs.
    enum class Copy {
        // Read through SQLite from a source (a conversion, a plaintext copy,
        // a backup, a snapshot) or written from other data (a template, a
        // dump): a page of the source read short comes back zero-filled and
        // the copy may hold an index whose entries are not its rows', which
        // only the full check finds.
        readThroughSqlite,
        // The bytes of an encrypted file copied as they are: each page
        // carries its own MAC, so any byte the copy changed fails the quick
        // check, which reads every page and counts every index's entries
        // against its table; the full check's row-by-row index lookups add
        // nothing such a copy can break, at many times the cost.
        encryptedBytes,
    };
    static Depth copyDepth(Copy copy) { return copy == Copy::encryptedBytes ? Depth::quick : Depth::full; }

    // Problems named in a failure text; the check stops once it found them.
    static constexpr int kListedProblems = 3;
    // Virtual machine steps (and b-tree pages) between two calls of `proceed`.
    static constexpr int kStepsPerCall = 1000;

    // Called now and then while the check runs, on its thread; false stops
    // the check with IntegrityCheckCancelled.
    using Proceed = std::function<bool()>;

    // The first problems of the file attached as `schema` on `connection`;
    // empty when it is whole. A file too damaged to be checked at all gives
    // the library's error as its one problem. While it runs `proceed` is the
    // connection's interrupt check (the one before is put back afterwards).
    static QStringList problems(SqliteConnection& connection, Depth depth = Depth::full,
                                const QString& schema = QStringLiteral("main"), const Proceed& proceed = {});

    // Runs `work` with `proceed` as the connection's interrupt check: a
    // false answer interrupts the statement running then, nested ones (such
    // as those of SQLCipher's export) included, and the call fails with
    // IntegrityCheckCancelled, whatever `work` made of the interruption.
    static void runStoppable(SqliteConnection& connection, const Proceed& proceed, const std::function<void()>& work);

    // The failure prefix of a new file that is no copy of another one (a
    // database built from a template or a dump) and of a byte copy.
    static QString newFileFailedText() { return tr("The new database file failed its integrity check: "); }

    // As problems(), failing with the StateError `failurePrefix` followed by
    // the problems joined by "; " unless the file is whole.
    static void require(SqliteConnection& connection, const QString& failurePrefix, Depth depth = Depth::full,
                        const QString& schema = QStringLiteral("main"), const Proceed& proceed = {});
};
