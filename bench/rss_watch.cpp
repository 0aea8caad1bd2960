/*
 * The sampling thread raises an atomic peak, and stop() joins that thread before subtracting the
 * baseline read at construction.
 */
#include "rss_watch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

// The thread is the last member declared, so the baseline and both atomics are initialized before
// it starts reading them.
RssWatch::RssWatch()
    : m_start(rssBytes()), m_thread([this] {
          while (!m_stop.load()) {
              const long now = rssBytes();
              if (now > m_peak.load()) m_peak.store(now);
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      }) {}

RssWatch::~RssWatch() { stop(); }

double RssWatch::stop() {
    // Only the first call joins, so the destructor may follow an explicit stop().
    if (!m_stop.exchange(true)) m_thread.join();
    return static_cast<double>(std::max(0L, m_peak.load() - m_start)) / (1024.0 * 1024.0);
}

long RssWatch::rssBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace bench
