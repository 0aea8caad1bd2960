#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The plaintext diagnostic copy of an open encrypted database, made on a
// worker thread so that the UI thread never waits on it.
class DiagnosticCopy {
public:
    // Writes back the write-ahead log of the file at `dbPath` where it can
    // (a reader that keeps the write-back from completing is no failure),
    // then writes a plaintext copy of its committed content to `targetPath`
    // through a read-only connection of its own
    // (DbCipherService::exportPlaintextCopy: a temporary file beside the
    // target, checked and moved into place). A failure leaves a file already
    // at the target as it was and nothing new; its text never holds the
    // database key.
    static QCoro::Task<> write(QString dbPath, QString targetPath);

    // The same, on the calling thread.
    static void writeNow(const QString& dbPath, const QString& targetPath);
};
