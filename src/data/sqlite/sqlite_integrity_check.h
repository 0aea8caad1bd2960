#pragma once

#include "core/errors/app_exception.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class SqliteConnection;

// Raised when the caller's job asked the running check to stop.
class IntegrityCheckCancelled : public StateError {
public:
    IntegrityCheckCancelled() : StateError(QStringLiteral("The integrity check was cancelled.")) {}
};

// Whether a database file is whole. Every copy the program makes and then
// trusts (a conversion, a plaintext copy, a backup, a snapshot, a database
// built from a template or a dump, an imported or exported file) passes the
// full check before it replaces or stands beside its original.
//
// The full check is "PRAGMA integrity_check": every page of every table and
// index, and every index compared with its table. The quick check
// ("PRAGMA quick_check") reads the same pages but does not compare indexes
// with their tables, so a copy whose index lost or gained an entry on the
// way passes it; it serves only where a file is opened, not copied.
class SqliteIntegrityCheck {
    Q_DECLARE_TR_FUNCTIONS(SqliteIntegrityCheck)

public:
    enum class Depth { quick, full };

    // Problems named in a failure text; the check stops once it found them.
    static constexpr int kListedProblems = 3;
    // Virtual machine steps (and b-tree pages) between two calls of `proceed`.
    static constexpr int kStepsPerCall = 1000;

    // Called now and then while the check runs, on its thread; false stops
    // the check with IntegrityCheckCancelled.
    using Proceed = std::function<bool()>;

    // The first problems of the file attached as `schema` on `connection`;
    // empty when it is whole. A file too damaged to be checked at all gives
    // the library's error as its one problem. While it runs the check is the
    // connection's progress handler (there is none afterwards).
    static QStringList problems(SqliteConnection& connection, Depth depth = Depth::full,
                                const QString& schema = QStringLiteral("main"), const Proceed& proceed = {});

    // The failure prefix of a new file that is no copy of another one (a
    // database built from a template or a dump) and of a byte copy.
    static QString newFileFailedText() { return tr("The new database file failed its integrity check: "); }

    // As problems(), failing with the StateError `failurePrefix` followed by
    // the problems joined by "; " unless the file is whole.
    static void require(SqliteConnection& connection, const QString& failurePrefix, Depth depth = Depth::full,
                        const QString& schema = QStringLiteral("main"), const Proceed& proceed = {});
};
