#pragma once

#include <QString>

#include <atomic>
#include <mutex>

struct sqlite3_vfs;

// A thin shim over SQLite's default VFS that fails reads, writes or syncs on
// command, for tests of how the system lives through storage faults. While
// an object exists it is the default VFS, so every connection opened in the
// meantime goes through it; faults touch only files whose path ends with the
// armed suffix (a database file, or its "-wal").
//
// A fault is transient (the next `count` calls fail, then calls work again)
// or lasting (every call fails until clear()). A failed read is a short
// read: the buffer comes back zero-filled, as SQLite expects of a read that
// found too few bytes. A failed write reports an I/O error or a full disk.
class FaultVfs {
public:
    enum class Op { read, write, sync };
    enum class Kind { ioError, diskFull };

    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // Fails the next `count` calls of `op` on matching files.
    void failNext(Op op, const QString& pathSuffix, int count = 1, Kind kind = Kind::ioError);
    // Fails every call of `op` on matching files until clear().
    void failAlways(Op op, const QString& pathSuffix, Kind kind = Kind::ioError);
    // Lets `passing` calls of `op` on matching files through and fails the
    // one after them; the calls are counted (matchingCalls()) all the same.
    // With `keptBytes` a failed read is a short read that did get the first
    // `keptBytes` of the asked bytes and zero-fills the rest.
    void failOneAfter(Op op, const QString& pathSuffix, int passing, int keptBytes = 0);
    // Counts the calls of `op` on matching files without failing any.
    void count(Op op, const QString& pathSuffix);
    // Kills the process (SIGKILL) at the first call of `op` on a file whose
    // path holds `pathPart`, for tests of what a kill at that step leaves.
    void killAtFirst(Op op, const QString& pathPart);
    void clear();
    // Calls failed so far.
    int failures() const { return m_failures.load(); }
    // Calls of the armed kind on matching files since it was armed.
    int matchingCalls() const { return m_matching.load(); }
    // The bytes a failed read keeps (0: the whole buffer is zero-filled).
    int keptBytes() const { return m_keptBytes.load(); }

    // Called by the shim's file methods: the result code to report for this
    // call, or 0 to pass it on.
    int faultFor(Op op, const char* path);

private:
    struct Armed {
        bool active = false;
        Op op = Op::read;
        QString suffix;
        int remaining = 0;  // below 0: lasting
        Kind kind = Kind::ioError;
        int passing = 0;  // matching calls let through before the first failure
    };

    sqlite3_vfs* m_vfs;
    std::mutex m_guard;
    Armed m_armed;
    Op m_killOp = Op::write;
    QString m_killPart;
    std::atomic<int> m_failures = 0;
    std::atomic<int> m_matching = 0;
    std::atomic<int> m_keptBytes = 0;
};
