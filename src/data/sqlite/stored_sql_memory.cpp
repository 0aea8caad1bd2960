/*
 * Wraps SQLite's default allocator so that, while a Scope is open on the calling thread, the real
 * sizes of the blocks taken and freed there are counted in it. The allocator finds the scope
 * through a thread-local pointer, so the counting needs no lock. Scopes form a stack: each must
 * end on the thread that opened it, in reverse order, because its destructor restores the outer
 * pointer and passes its count on.
 */
#include "data/sqlite/stored_sql_memory.h"

#include "data/sqlite/sqlite_callback.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

namespace {

thread_local StoredSqlMemory::Scope* t_memoryScope = nullptr;

}  // namespace

// SQLite's allocator methods around its default ones. Runs inside SQLite:
// nothing here calls back into it.
class StoredSqlAllocator {
public:
    static bool install() {
        // Fetched before the wrapper is registered: afterwards SQLite would hand back the wrapper
        // itself, and its calls would recurse. Once SQLite is initialized, the registration fails
        // and the result is false.
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &s_default) != SQLITE_OK) return false;
        static sqlite3_mem_methods counting{&allocate, &release, &resize, &size, &roundup, &init, &shutdown, nullptr};
        counting.pAppData = s_default.pAppData;
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK;
    }

    static void add(StoredSqlMemory::Scope& scope, qint64 bytes) {
        scope.m_bytes += bytes;
        scope.m_peak = std::max(scope.m_peak, scope.m_bytes);
    }
    // Judges the requested size, while add() counts the block's real size, which may be larger.
    // With a limit of 100 and 90 counted, 10 more passes and 11 sets m_exceeded, which then stays
    // set.
    static bool fits(StoredSqlMemory::Scope& scope, qint64 more) {
        if (more <= 0 || scope.m_bytes + more <= scope.m_limit) return true;
        scope.m_exceeded = true;
        return false;
    }

private:
    static void* allocate(int n) {
        return SqliteCallback::run(static_cast<void*>(nullptr), [n]() -> void* {
            StoredSqlMemory::Scope* scope = t_memoryScope;
            if (!scope) return s_default.xMalloc(n);
            if (!fits(*scope, n)) return nullptr;
            void* p = s_default.xMalloc(n);
            if (p) add(*scope, s_default.xSize(p));
            return p;
        });
    }
    static void release(void* p) {
        SqliteCallback::run([p] {
            // The size is read before the block is gone. Freeing a block taken before the scope
            // opened can bring the count below zero.
            if (StoredSqlMemory::Scope* scope = t_memoryScope; scope && p) scope->m_bytes -= s_default.xSize(p);
            s_default.xFree(p);
        });
    }
    static void* resize(void* p, int n) {
        return SqliteCallback::run(static_cast<void*>(nullptr), [p, n]() -> void* {
            StoredSqlMemory::Scope* scope = t_memoryScope;
            if (!scope) return s_default.xRealloc(p, n);
            // Only the growth is charged: going from 100 to 160 bytes asks for 60. A refusal
            // leaves the old block and the count untouched.
            const qint64 before = p ? s_default.xSize(p) : 0;
            if (!fits(*scope, qint64(n) - before)) return nullptr;
            void* q = s_default.xRealloc(p, n);
            if (q) add(*scope, s_default.xSize(q) - before);
            return q;
        });
    }
    static int size(void* p) {
        return SqliteCallback::run(0, [p] { return s_default.xSize(p); });
    }
    static int roundup(int n) {
        return SqliteCallback::run(n, [n] { return s_default.xRoundup(n); });
    }
    static int init(void* appData) {
        return SqliteCallback::run(SQLITE_ERROR, [appData] { return s_default.xInit(appData); });
    }
    static void shutdown(void* appData) {
        SqliteCallback::run([appData] { s_default.xShutdown(appData); });
    }

    static sqlite3_mem_methods s_default;
};

sqlite3_mem_methods StoredSqlAllocator::s_default{};

namespace {

// In place before anything of the program can reach SQLite.
[[maybe_unused]] const bool g_memoryCountedFromStart = StoredSqlMemory::install();

}  // namespace

bool StoredSqlMemory::install() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = StoredSqlAllocator::install(); });
    return installed;
}

StoredSqlMemory::Scope::Scope(qint64 budgetBytes) : m_outer(t_memoryScope), m_limit(budgetBytes) {
    if (m_outer) m_limit = std::min(m_limit, m_outer->m_limit - m_outer->m_bytes);
    t_memoryScope = this;
}

StoredSqlMemory::Scope::~Scope() {
    t_memoryScope = m_outer;
    if (!m_outer) return;
    StoredSqlAllocator::add(*m_outer, m_bytes);
    // The inner count was just added, so it is taken off again: outer 50, inner peak 30 and inner
    // end 10 give 60 - 10 + 30 = 80.
    m_outer->m_peak = std::max(m_outer->m_peak, m_outer->m_bytes - m_bytes + m_peak);
}

bool StoredSqlMemory::exceededOnThisThread() { return t_memoryScope && t_memoryScope->exceeded(); }
