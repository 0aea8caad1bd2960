#pragma once

#include "application/cloud/account_plan_info.h"
#include "application/cloud/cloud_dump.h"
#include "core/errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct CloudHttpRequest;
class CloudHttpClient;
class PreferenceStore;

// Decodes a `cloud/dump` reply while it arrives. Pieces handed to feed() go
// to a worker thread that runs a SAX parser over them and writes `meta` and
// `data` rows into the staging file as they are decoded; every other member
// is kept in memory. feed() waits when the parser falls more than a few
// megabytes behind, so the reply never piles up in memory.
//
// A reply longer than the reader's cap is refused: feed() takes nothing past
// it and finish() fails with CloudDumpTooLarge.
//
// One owner thread calls feed() and finish(); the worker is joined on every
// path (finish() or the destructor).
class CloudDumpTooLarge : public AppException {
    Q_DECLARE_TR_FUNCTIONS(CloudDumpTooLarge)
public:
    explicit CloudDumpTooLarge(qint64 cap);
    qint64 cap() const { return m_cap; }
    // The text in the current language.
    static QString text(qint64 cap);

private:
    qint64 m_cap;
};

class CloudDumpReader {
public:
    // The cap of a dump when the account's storage is not known.
    static constexpr qint64 kUnknownPlanCap = qint64(4) * 1024 * 1024 * 1024;
    // The cap of a dump of an account whose storage is known: its JSON text
    // may take several times the bytes the rows take in storage.
    static qint64 sizeCap(const std::optional<AccountPlanInfo>& plan);
    // sizeCap() of the account at the API base `base` signed in as `email`,
    // from its storage as last read (AccountPlanCache).
    static qint64 sizeCapOf(PreferenceStore& prefs, const QString& base, const QString& email);

    // With `stopAfterMetaTable`, the reading ends once the rows of that
    // table in `meta` are in (or `meta` has ended without them): the dump
    // holds the members and rows read until then.
    explicit CloudDumpReader(qint64 cap = kUnknownPlanCap, QString stopAfterMetaTable = QString());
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
    // Past `cap` the transfer stops with CloudDumpTooLarge.
    static QCoro::Task<CloudDump> download(const CloudHttpClient& client, CloudHttpRequest request,
                                           qint64 cap = kUnknownPlanCap);
    // Gives `request` a sink that feeds `reader` (and `also`, when given,
    // before it) and stops the transfer once the reader passes its cap.
    static void readInto(const std::shared_ptr<CloudDumpReader>& reader, CloudHttpRequest& request,
                         std::function<void(const QByteArray&)> also = {});
    // The same, reading only until the rows of `table` in `meta` are in:
    // the request is stopped there, so a large database's record rows are
    // never sent whole. Rows after `meta` come whole only when the reply
    // puts them before it.
    static QCoro::Task<CloudDump> downloadUntilMetaTable(const CloudHttpClient& client, CloudHttpRequest request,
                                                         QString table);
    bool tooLarge() const { return m_tooLarge; }
    // The parser ended at the table asked for, before the reply's end.
    bool stoppedEarly();

    // How far feed() lets the parser fall behind.
    static constexpr qsizetype kMaxQueuedBytes = 8 * 1024 * 1024;

private:
    class Input;
    void run();
    static QCoro::Task<CloudDump> _download(const CloudHttpClient& client, CloudHttpRequest request,
                                            std::shared_ptr<CloudDumpReader> reader);

    const qint64 m_cap;
    const QString m_stopAfterMetaTable;
    bool m_stoppedEarly = false;
    qint64 m_fedBytes = 0;
    bool m_tooLarge = false;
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
