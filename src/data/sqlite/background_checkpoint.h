#pragma once

#include <QString>

#include <chrono>

// Copies the write-ahead log of a database file back into the file on a
// worker thread, through a connection of its own, and empties the log. Used
// after long write jobs, whose commit leaves a large log that the committing
// thread would otherwise copy back before returning.
//
// The copy never waits on the UI thread's writer: it copies what it can
// (passive), and empties the log only when every reader has moved past it.
// While a reader or writer is in the way, or the file is busy ("database is
// locked"), it tries again after a pause, a bounded number of times, so the
// log does not keep growing across long jobs.
class BackgroundCheckpoint {
public:
    static constexpr int kAttempts = 40;
    static constexpr std::chrono::milliseconds kPause{250};

    static void start(const QString& path, bool encrypted);
    // Runs the checkpoint on the calling thread; true once the log was
    // copied back and emptied. False when the file could not be opened, the
    // checkpoint failed otherwise, or it was still in the way after every
    // attempt (logged; a later checkpoint copies what this one left).
    static bool run(const QString& path, bool encrypted, int attempts = kAttempts,
                    std::chrono::milliseconds pause = kPause);
};
