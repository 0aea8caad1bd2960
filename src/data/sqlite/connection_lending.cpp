/*
 * Keeps the lent connections in one process-wide multiset under a mutex, with an atomic count
 * beside it that lets waitWhileLent() skip the lock when nothing is lent. Giving back removes one
 * entry and wakes the waiters, each of which checks its own connection again.
 */
#include "data/sqlite/connection_lending.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable given;
    std::multiset<const void*> lent;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::atomic<int> ConnectionLending::s_lentCount{0};

void ConnectionLending::lend(const void* connection) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.lent.insert(connection);
    s_lentCount.fetch_add(1, std::memory_order_release);
}

void ConnectionLending::giveBack(const void* connection) {
    Registry& r = registry();
    {
        const std::lock_guard lock(r.mutex);
        // One entry is taken per call, so a connection lent twice must be given back twice.
        const auto it = r.lent.find(connection);
        if (it == r.lent.end()) return;
        r.lent.erase(it);
        s_lentCount.fetch_sub(1, std::memory_order_release);
    }
    // All are woken because waiters for different connections share this condition.
    r.given.notify_all();
}

bool ConnectionLending::isLent(const void* connection) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.lent.count(connection) > 0;
}

void ConnectionLending::waitSlow(const void* connection) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.given.wait(lock, [&] { return r.lent.count(connection) == 0; });
}
