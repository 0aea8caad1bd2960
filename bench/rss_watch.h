#pragma once

#include <atomic>
#include <thread>

namespace bench {

// The most the resident set grows above its level at start while running:
// a thread samples /proc/self/statm every 2 ms until stop().
class RssWatch {
public:
    RssWatch();
    ~RssWatch();
    RssWatch(const RssWatch&) = delete;
    RssWatch& operator=(const RssWatch&) = delete;

    // Stops sampling; the growth in MiB (0 when the set only shrank).
    double stop();

    static long rssBytes();

private:
    long m_start;
    std::atomic<long> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace bench
