#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>

// A long write job as LongWriteJobDriver runs it: one transaction on the
// main connection, opened by begin(), filled slice by slice and then
// committed or rolled back as a whole.
class LongWriteJob {
public:
    virtual ~LongWriteJob() = default;

    // Opens the job's transaction; a refusal reaches the caller with nothing
    // written.
    virtual void begin() = 0;
    // Writes until the deadline passes (at least one chunk, unless there is
    // nothing left); true once everything is written and only the commit is
    // left.
    virtual bool advance(const QDeadlineTimer& deadline) = 0;
    // The COMMIT, run off the calling thread while its event loop goes on.
    virtual QCoro::Task<> commitOffThread() = 0;
    // Undoes everything the job wrote.
    virtual void rollBack() = 0;
};
