#pragma once

#include <QtGlobal>

// The memory budget of one evaluation of stored SQL: what SQLite allocates
// on the evaluating thread while it runs, net of what it frees there, is
// counted by an allocator put under SQLite's own (its default one, which
// it calls in turn), and an allocation that would take the count past the
// budget fails as SQLite's "out of memory". SQLite ends the statement there
// and undoes what it changed; its other connections and threads never see
// the budget. Page cache and sort space the evaluation takes count as well,
// so the budget bounds what the evaluation makes SQLite hold, not only the
// values it builds.
class StoredSqlMemory {
public:
    // Far above what formulas, conditions and steps over records need (a
    // sort of a million rows' keys in memory included), far below what
    // makes the program run out of memory.
    static constexpr qint64 kBudgetBytes = 256LL * 1024 * 1024;

    // Puts the counting allocator in place. It must run before SQLite
    // initializes: it runs once as the program starts and again (doing
    // nothing) where handles are opened. True when the allocator is in
    // force.
    static bool install();

    // Counts SQLite's allocations on this thread while it lives. A scope
    // opened inside another takes at most what the outer one has left and
    // passes its count on to it when it ends.
    class Scope {
    public:
        explicit Scope(qint64 budgetBytes = kBudgetBytes);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // An allocation was refused for passing the budget.
        bool exceeded() const { return m_exceeded; }
        // The most the count reached.
        qint64 peakBytes() const { return m_peak; }

    private:
        friend class StoredSqlAllocator;
        Scope* m_outer;
        qint64 m_limit;
        qint64 m_bytes = 0;
        qint64 m_peak = 0;
        bool m_exceeded = false;
    };

    // True when the innermost scope of this thread refused an allocation:
    // SQLite's "out of memory" then says the budget was passed, not that
    // the file or the machine failed.
    static bool exceededOnThisThread();
};
