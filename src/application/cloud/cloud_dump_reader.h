#pragma once

#include "application/cloud/cloud_dump.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

struct CloudHttpRequest;
class CloudHttpClient;

// Decodes a `cloud/dump` reply while it arrives. Pieces handed to feed() go
// to a worker thread that runs a SAX parser over them and writes `meta` and
// `data` rows into the staging file as they are decoded; every other member
// is kept in memory. feed() waits when the parser falls more than a few
// megabytes behind, so the reply never piles up in memory.
//
// One owner thread calls feed() and finish(); the worker is joined on every
// path (finish() or the destructor).
class CloudDumpReader {
public:
    CloudDumpReader();
    ~CloudDumpReader();
    CloudDumpReader(const CloudDumpReader&) = delete;
    CloudDumpReader& operator=(const CloudDumpReader&) = delete;

    void feed(const QByteArray& piece);
    // Ends the input and waits for the parser: the dump, or the parse
    // failure (FormatException "Invalid dump reply: ...").
    CloudDump finish();

    // The whole reply at once, on the calling thread.
    static CloudDump parse(const QByteArray& body);

    // Sends `request` with a sink that feeds a reader; the decoded dump.
    // The reply's status goes into the head as "status" when the body has
    // none (as the transport's JSON reading does).
    static QCoro::Task<CloudDump> download(const CloudHttpClient& client, CloudHttpRequest request);

    // How far feed() lets the parser fall behind.
    static constexpr qsizetype kMaxQueuedBytes = 8 * 1024 * 1024;

private:
    class Input;
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_ended = false;
    bool m_parserDone = false;

    std::unique_ptr<CloudDumpRows> m_rows;
    nlohmann::ordered_json m_head;
    std::exception_ptr m_error;
    std::thread m_worker;
};
