#include "core/async/bounded_wait.h"

#include <QTimer>

#include <coroutine>
#include <memory>

namespace {

// What the work and the deadline race for: the first of them to come
// resumes the waiting coroutine.
struct Race {
    std::coroutine_handle<> waiting;
    bool decided = false;
    bool ended = false;
    std::unique_ptr<ClockTimer> deadline;

    void decide() {
        if (decided) return;
        decided = true;
        const std::coroutine_handle<> resumed = std::exchange(waiting, {});
        if (resumed) QTimer::singleShot(0, [resumed] { resumed.resume(); });
    }
};

struct RaceDecided {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->decided; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiting = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<> runRacing(std::shared_ptr<Race> race, QCoro::Task<> work) {
    try {
        co_await std::move(work);
    } catch (...) {
        // A failure ends the work all the same; its owner reports it.
    }
    race->ended = true;
    race->deadline.reset();
    race->decide();
}

}  // namespace

QCoro::Task<bool> endsWithin(TimerClock& clock, std::chrono::milliseconds limit, QCoro::Task<> work) {
    auto race = std::make_shared<Race>();
    // Runs up to its first wait at once and on by itself from there.
    runRacing(race, std::move(work));
    if (!race->decided) race->deadline = clock.singleShot(limit, [raw = race.get()] { raw->decide(); });
    co_await RaceDecided{race};
    race->deadline.reset();
    co_return race->ended;
}
