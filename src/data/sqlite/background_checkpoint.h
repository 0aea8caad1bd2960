#pragma once

#include <QString>

// Copies the write-ahead log of a database file back into the file on a
// worker thread, through a connection of its own (a passive checkpoint: it
// waits for no reader or writer and copies what it can). Used after long
// write jobs, whose commit leaves a large log that the committing thread
// would otherwise copy back before returning.
class BackgroundCheckpoint {
public:
    static void start(const QString& path, bool encrypted);
    // Runs the checkpoint on the calling thread; false when the file could
    // not be opened or the checkpoint failed (nothing is reported further:
    // a later checkpoint copies what this one left).
    static bool run(const QString& path, bool encrypted);
};
