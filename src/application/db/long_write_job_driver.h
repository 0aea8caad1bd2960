#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class LongWriteJob;

// Runs a long write job on the UI thread without freezing it: begins the
// job, then works slice after slice, letting the event loop in between
// (repaints, the progress display, Cancel) and after the last slice, and
// commits off the thread. Cancel is asked before every slice and once more
// before the commit; it rolls the whole job back and is reported by the
// outcome, never by an exception. Any failure of a slice or of the commit
// rolls the job back and reaches the caller.
class LongWriteJobDriver {
public:
    enum class Outcome { Committed, Cancelled };

    struct Control {
        // Called after every slice (the caller reads the job's progress).
        std::function<void()> onProgress;
        // True when the user asked to stop.
        std::function<bool()> cancelRequested;
        // Work per slice before the event loop is served.
        std::chrono::milliseconds slice{30};
    };

    static QCoro::Task<Outcome> run(LongWriteJob& job, Control control);
};
