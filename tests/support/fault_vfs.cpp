/*
 * Registers a SQLite VFS that stands in front of the default one and hands nearly every call
 * straight to it. Only xRead, xWrite and xSync first ask the active shim object, through fault()
 * and faultFor(), whether to report an error instead. Each open file is one block of memory
 * holding a ShimFile followed by the default VFS's own file object. The callbacks are plain
 * functions that reach the shim object through g_active and the default VFS through g_base, so the
 * constructor sets both before it registers the shim.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

// The one shim alive (tests create one at a time).
FaultVfs* g_active = nullptr;
// Keeps its value after a shim object is gone, because connections opened through the shim still
// forward to it.
sqlite3_vfs* g_base = nullptr;

struct ShimFile {
    sqlite3_file base;   // must come first: SQLite sees this struct
    sqlite3_file* real;  // the default VFS's file, allocated after the shim
    const char* path;    // SQLite keeps the name alive while the file is open
};

ShimFile* shim(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file); }

int fault(FaultVfs::Op op, sqlite3_file* file) { return g_active ? g_active->faultFor(op, shim(file)->path) : 0; }

int xClose(sqlite3_file* f) {
    // A null pMethods means the default VFS has no open file here, so there is nothing to close.
    const int rc = shim(f)->real->pMethods ? shim(f)->real->pMethods->xClose(shim(f)->real) : SQLITE_OK;
    return rc;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = fault(FaultVfs::Op::read, f)) {
        // With 100 kept bytes of a 4096-byte request, the whole range is read for real and bytes
        // 100 to 4095 are then zeroed. The min keeps the memset length from going negative when
        // more bytes are to be kept than were asked for.
        const int kept = std::min(g_active ? g_active->keptBytes() : 0, amount);
        if (kept > 0) {
            const int got = shim(f)->real->pMethods->xRead(shim(f)->real, buffer, amount, offset);
            // A real error takes precedence over the injected one. A real short read does not, as
            // the caller is about to get that same code.
            if (got != SQLITE_OK && got != SQLITE_IOERR_SHORT_READ) return got;
        }
        std::memset(static_cast<char*>(buffer) + kept, 0, static_cast<size_t>(amount - kept));
        return rc;
    }
    return shim(f)->real->pMethods->xRead(shim(f)->real, buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    // On a fault the default VFS is not called, so no part of the buffer reaches the file.
    if (const int rc = fault(FaultVfs::Op::write, f)) return rc;
    return shim(f)->real->pMethods->xWrite(shim(f)->real, buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return shim(f)->real->pMethods->xTruncate(shim(f)->real, size); }
int xSync(sqlite3_file* f, int flags) {
    if (const int rc = fault(FaultVfs::Op::sync, f)) return rc;
    return shim(f)->real->pMethods->xSync(shim(f)->real, flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return shim(f)->real->pMethods->xFileSize(shim(f)->real, size); }
int xLock(sqlite3_file* f, int level) { return shim(f)->real->pMethods->xLock(shim(f)->real, level); }
int xUnlock(sqlite3_file* f, int level) { return shim(f)->real->pMethods->xUnlock(shim(f)->real, level); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return shim(f)->real->pMethods->xCheckReservedLock(shim(f)->real, out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return shim(f)->real->pMethods->xFileControl(shim(f)->real, op, arg);
}
int xSectorSize(sqlite3_file* f) { return shim(f)->real->pMethods->xSectorSize(shim(f)->real); }
int xDeviceCharacteristics(sqlite3_file* f) { return shim(f)->real->pMethods->xDeviceCharacteristics(shim(f)->real); }
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return shim(f)->real->pMethods->xShmMap(shim(f)->real, page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return shim(f)->real->pMethods->xShmLock(shim(f)->real, offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { shim(f)->real->pMethods->xShmBarrier(shim(f)->real); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return shim(f)->real->pMethods->xShmUnmap(shim(f)->real, deleteFlag); }
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    // No memory-mapped reads: every page goes through xRead, where faults
    // are injected.
    (void)f;
    (void)offset;
    (void)amount;
    *out = nullptr;
    // Success with a null page tells SQLite to fall back to an ordinary read.
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return shim(f)->real->pMethods->xUnfetch(shim(f)->real, offset, page);
}

// Version 3 tells SQLite that the shared-memory methods, which WAL mode uses, and xFetch and
// xUnfetch are present. The initializer is positional, so its order must follow
// sqlite3_io_methods.
const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     xTruncate,
                                     xSync,
                                     xFileSize,
                                     xLock,
                                     xUnlock,
                                     xCheckReservedLock,
                                     xFileControl,
                                     xSectorSize,
                                     xDeviceCharacteristics,
                                     xShmMap,
                                     xShmLock,
                                     xShmBarrier,
                                     xShmUnmap,
                                     xFetch,
                                     xUnfetch};

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    ShimFile* s = shim(file);
    // The default VFS's file starts right behind the shim, in the room the constructor adds to
    // szOsFile.
    s->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(ShimFile));
    // Null for a temporary file that SQLite gives no name; faultFor passes such a file's calls on.
    s->path = name;
    // SQLite calls xClose on any file whose pMethods is set, even after a failed open, so it stays
    // null until the real open has succeeded.
    file->pMethods = nullptr;
    const int rc = g_base->xOpen(g_base, name, s->real, flags, outFlags);
    (void)vfs;
    if (rc == SQLITE_OK) file->pMethods = &kMethods;
    return rc;
}
int xDelete(sqlite3_vfs*, const char* name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_base->xFullPathname(g_base, name, size, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void xDlError(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void xDlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int xRandomness(sqlite3_vfs*, int size, char* out) { return g_base->xRandomness(g_base, size, out); }
int xSleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int xCurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int xGetLastError(sqlite3_vfs*, int size, char* out) { return g_base->xGetLastError(g_base, size, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

}  // namespace

// Static: a connection keeps a pointer to its VFS until it is closed, which
// may be after the shim object is gone (its files then pass every call on).
static sqlite3_vfs g_vfs{};

FaultVfs::FaultVfs() : m_vfs(&g_vfs) {
    // Must come before the registration below: once the shim is the default, this lookup would
    // return the shim itself and forwarded calls would recurse without end.
    g_base = sqlite3_vfs_find(nullptr);
    *m_vfs = sqlite3_vfs{};
    // Version 2 is the first with xCurrentTimeInt64; the system call methods of version 3 are not
    // offered.
    m_vfs->iVersion = 2;
    // SQLite allocates this many bytes for each open file, so both structs must fit: a 24-byte
    // ShimFile and a 120-byte default file would need 144.
    m_vfs->szOsFile = static_cast<int>(sizeof(ShimFile)) + g_base->szOsFile;
    m_vfs->mxPathname = g_base->mxPathname;
    m_vfs->zName = "brelloquin_fault";
    m_vfs->xOpen = xOpen;
    m_vfs->xDelete = xDelete;
    m_vfs->xAccess = xAccess;
    m_vfs->xFullPathname = xFullPathname;
    m_vfs->xDlOpen = xDlOpen;
    m_vfs->xDlError = xDlError;
    m_vfs->xDlSym = xDlSym;
    m_vfs->xDlClose = xDlClose;
    m_vfs->xRandomness = xRandomness;
    m_vfs->xSleep = xSleep;
    m_vfs->xCurrentTime = xCurrentTime;
    m_vfs->xGetLastError = xGetLastError;
    m_vfs->xCurrentTimeInt64 = xCurrentTimeInt64;
    g_active = this;
    // The 1 makes the shim the default VFS, which is how connections that name no VFS come to use
    // it.
    sqlite3_vfs_register(m_vfs, 1);
}

FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(m_vfs);
    g_active = nullptr;
}

// With a count of 2, remaining goes from 2 to 0 over two failed calls and later ones pass. Arming
// replaces the previous fault and restarts matchingCalls(), while failures() keeps adding up over
// the object's life.
void FaultVfs::failNext(Op op, const QString& pathSuffix, int count, Kind kind) {
    const std::lock_guard lock(m_guard);
    m_armed = Armed{true, op, pathSuffix, count, kind};
    m_matching = 0;
    m_keptBytes = 0;
}

// A remaining of -1 is never counted down in faultFor, so the fault does not run out.
void FaultVfs::failAlways(Op op, const QString& pathSuffix, Kind kind) {
    const std::lock_guard lock(m_guard);
    m_armed = Armed{true, op, pathSuffix, -1, kind};
    m_matching = 0;
    m_keptBytes = 0;
}

// With passing at 2, the first two matching calls use it up, the third fails and takes remaining
// to 0, and the fourth passes again. Only reads look at keptBytes.
void FaultVfs::failOneAfter(Op op, const QString& pathSuffix, int passing, int keptBytes) {
    const std::lock_guard lock(m_guard);
    m_armed = Armed{true, op, pathSuffix, 1, Kind::ioError, passing};
    m_matching = 0;
    m_keptBytes = keptBytes;
}

// Armed with nothing remaining, so faultFor gets as far as counting the call and then returns 0.
void FaultVfs::count(Op op, const QString& pathSuffix) {
    const std::lock_guard lock(m_guard);
    m_armed = Armed{true, op, pathSuffix, 0, Kind::ioError};
    m_matching = 0;
    m_keptBytes = 0;
}

// Leaves both counts readable, and does not disarm killAtFirst, which has fields of its own.
void FaultVfs::clear() {
    const std::lock_guard lock(m_guard);
    m_armed = Armed{};
    m_keptBytes = 0;
}

// Independent of the armed fault, so both can be set at once. An empty pathPart switches the kill
// off.
void FaultVfs::killAtFirst(Op op, const QString& pathPart) {
    const std::lock_guard lock(m_guard);
    m_killOp = op;
    m_killPart = pathPart;
}

int FaultVfs::faultFor(Op op, const char* path) {
    const std::lock_guard lock(m_guard);
    // Checked before the armed fault, so it works with none armed. The signal strikes before the
    // call is forwarded, so that read, write or sync is not carried out.
    if (!m_killPart.isEmpty() && op == m_killOp && path && QString::fromUtf8(path).contains(m_killPart))
        std::raise(SIGKILL);
    if (!m_armed.active || m_armed.op != op || !path) return 0;
    if (!QString::fromUtf8(path).endsWith(m_armed.suffix)) return 0;
    // Counted before the outcome is decided, so calls let through count as well as failed ones.
    ++m_matching;
    if (m_armed.passing > 0) {
        --m_armed.passing;
        return 0;
    }
    if (m_armed.remaining == 0) return 0;
    if (m_armed.remaining > 0) --m_armed.remaining;
    ++m_failures;
    switch (op) {
    // The kind makes no difference to a read.
    case Op::read: return SQLITE_IOERR_SHORT_READ;
    case Op::write: return m_armed.kind == Kind::diskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    case Op::sync: return m_armed.kind == Kind::diskFull ? SQLITE_FULL : SQLITE_IOERR_FSYNC;
    }
    return 0;
}
