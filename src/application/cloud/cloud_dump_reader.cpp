#include "application/cloud/cloud_dump_reader.h"

#include "application/cloud/account_credentials.h"
#include "application/cloud/account_plan_cache.h"
#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_dump_sax_handler.h"
#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_http_client.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"

#include <QTimer>

#include <algorithm>

#include <cstddef>
#include <iterator>

// The reply's bytes as the parser reads them: the parser walks the current
// piece directly; at its end the next queued piece is taken, waiting until
// one arrives or the input has ended.
class CloudDumpReader::Input {
public:
    explicit Input(CloudDumpReader& reader) : m_reader(reader) {}

    // Whether a byte is there to read, taking the next piece when needed.
    bool more() { return m_at != m_end || refill(); }
    char current() const { return *m_at; }
    void advance() { ++m_at; }

private:
    bool refill() {
        std::unique_lock lock(m_reader.m_mutex);
        while (true) {
            m_reader.m_changed.wait(lock, [this] { return !m_reader.m_queue.empty() || m_reader.m_ended; });
            if (m_reader.m_queue.empty()) return false;
            m_current = std::move(m_reader.m_queue.front());
            m_reader.m_queue.pop_front();
            m_reader.m_queuedBytes -= m_current.size();
            m_reader.m_changed.notify_all();
            if (m_current.isEmpty()) continue;
            m_at = m_current.constData();
            m_end = m_at + m_current.size();
            return true;
        }
    }

    CloudDumpReader& m_reader;
    QByteArray m_current;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
};

namespace {

// An input iterator over a CloudDumpReader::Input for the parser's iterator
// input: each step is inline, so the parser reads a byte at the cost of a
// pointer step. Any iterator compares unequal to the end while bytes remain.
template <typename Input>
class CloudDumpReaderIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    CloudDumpReaderIterator() = default;
    explicit CloudDumpReaderIterator(Input* input) : m_input(input) {}

    char operator*() const { return m_input->current(); }
    CloudDumpReaderIterator& operator++() {
        m_input->advance();
        return *this;
    }
    // The end iterator has no input; an input at its end equals it.
    bool operator==(const CloudDumpReaderIterator& other) const { return atEnd() == other.atEnd(); }
    bool operator!=(const CloudDumpReaderIterator& other) const { return !(*this == other); }

private:
    bool atEnd() const { return m_input == nullptr || !m_input->more(); }

    Input* m_input = nullptr;
};

}  // namespace

CloudDumpTooLarge::CloudDumpTooLarge(qint64 cap)
    : AppException(QStringLiteral("Cloud dump is larger than the account's storage allows (%1 MB); the download was "
                                  "stopped")
                       .arg(cap / (1024 * 1024))),
      m_cap(cap) {}

QString CloudDumpTooLarge::text(qint64 cap) {
    return tr("The cloud database is larger than the account's storage allows (%1 MB); the download was stopped.")
        .arg(cap / (1024 * 1024));
}

qint64 CloudDumpReader::sizeCap(const std::optional<AccountPlanInfo>& plan) {
    if (!plan || !plan->storageLimit || *plan->storageLimit <= 0) return kUnknownPlanCap;
    const qint64 stored = std::max(*plan->storageLimit, plan->storageUsed.value_or(0));
    // Room for the text form of the rows (names repeated in every row,
    // numbers as digits) and for the structure around them.
    return stored * 4 + 64 * 1024 * 1024;
}

qint64 CloudDumpReader::sizeCapOf(PreferenceStore& prefs, const QString& base, const QString& email) {
    AccountCredentials account;
    account.base = CloudConnectionConfig::normalizeBaseUrl(base);
    account.email = email.trimmed().toLower();
    return sizeCap(AccountPlanCache(prefs).cached(account));
}

CloudDumpReader::CloudDumpReader(qint64 cap, QString stopAfterMetaTable)
    : m_cap(cap), m_stopAfterMetaTable(std::move(stopAfterMetaTable)) {
    m_worker = std::thread([this] { run(); });
}

CloudDumpReader::~CloudDumpReader() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        // The parser may be waiting for more; it sees the end and stops.
    }
    m_changed.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void CloudDumpReader::run() {
    try {
        // The staging file's key is derived here, while the request goes out.
        m_rows = std::make_unique<CloudDumpRows>();
        Input input(*this);
        CloudDumpSaxHandler handler(*m_rows);
        if (!m_stopAfterMetaTable.isEmpty()) handler.stopAfterMetaTable(m_stopAfterMetaTable);
        using Iterator = CloudDumpReaderIterator<Input>;
        BoundedJson::saxParse(Iterator(&input), Iterator(), &handler);
        m_rows->finish();
        m_head = std::move(handler.head());
        std::lock_guard lock(m_mutex);
        m_stoppedEarly = handler.stoppedEarly();
    } catch (...) {
        m_error = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_parserDone = true;
    // A failed parser takes no more input: drop what feed() queued.
    m_queue.clear();
    m_queuedBytes = 0;
    m_changed.notify_all();
}

void CloudDumpReader::feed(const QByteArray& piece) {
    if (piece.isEmpty() || m_tooLarge) return;
    m_fedBytes += piece.size();
    if (m_fedBytes > m_cap) {
        // Nothing past the cap is read: the parser sees the input end.
        std::lock_guard lock(m_mutex);
        m_tooLarge = true;
        m_ended = true;
        m_queue.clear();
        m_queuedBytes = 0;
        m_changed.notify_all();
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queuedBytes < kMaxQueuedBytes || m_parserDone; });
    if (m_parserDone) return;
    m_queue.push_back(piece);
    m_queuedBytes += piece.size();
    m_changed.notify_all();
}

CloudDump CloudDumpReader::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) m_worker.join();
    if (m_tooLarge) throw CloudDumpTooLarge(m_cap);
    if (m_error) std::rethrow_exception(m_error);
    return CloudDump(std::move(m_head), std::move(m_rows));
}

CloudDump CloudDumpReader::parse(const QByteArray& body) {
    auto rows = std::make_unique<CloudDumpRows>();
    CloudDumpSaxHandler handler(*rows);
    BoundedJson::saxParse(body.constData(), body.constData() + body.size(), &handler);
    rows->finish();
    return CloudDump(std::move(handler.head()), std::move(rows));
}

bool CloudDumpReader::stoppedEarly() {
    std::lock_guard lock(m_mutex);
    return m_stoppedEarly;
}

QCoro::Task<CloudDump> CloudDumpReader::download(const CloudHttpClient& client, CloudHttpRequest request,
                                                 qint64 cap) {
    std::shared_ptr<CloudDumpReader> reader = std::make_shared<CloudDumpReader>(cap);
    co_return co_await _download(client, std::move(request), std::move(reader));
}

QCoro::Task<CloudDump> CloudDumpReader::downloadUntilMetaTable(const CloudHttpClient& client,
                                                               CloudHttpRequest request, QString table) {
    std::shared_ptr<CloudDumpReader> reader = std::make_shared<CloudDumpReader>(kUnknownPlanCap, std::move(table));
    co_return co_await _download(client, std::move(request), std::move(reader));
}

QCoro::Task<CloudDump> CloudDumpReader::_download(const CloudHttpClient& client, CloudHttpRequest request,
                                                  std::shared_ptr<CloudDumpReader> reader) {
    readInto(reader, request);
    std::optional<CloudHttpReply> reply;
    try {
        reply = co_await client.send(std::move(request));
    } catch (const HttpException&) {
        if (reader->tooLarge()) throw CloudDumpTooLarge(reader->m_cap);
        if (!reader->stoppedEarly()) throw;
    }
    CloudDump dump = reader->finish();
    if (reply && dump.head().is_object() && !dump.head().contains("status"))
        dump.setStatus(reply->status);
    co_return dump;
}

void CloudDumpReader::readInto(const std::shared_ptr<CloudDumpReader>& reader, CloudHttpRequest& request,
                               std::function<void(const QByteArray&)> also) {
    // A reply past the cap, or one whose parser has read all it was asked
    // for, is stopped: the abort waits for the event loop, as the reply's
    // own signal is running when the sink is called.
    auto stop = std::make_shared<CloudHttpCancelGroup>();
    request.cancelGroups.append(stop);
    request.bodySink = [reader, stop, also = std::move(also)](const QByteArray& piece) {
        if (also) also(piece);
        // The parser may end between two pieces: each piece after that
        // asks for the stop again until it has taken effect.
        if (!reader->tooLarge() && !reader->stoppedEarly()) reader->feed(piece);
        if (reader->tooLarge() || reader->stoppedEarly()) QTimer::singleShot(0, [stop] { stop->abortAll(); });
    };
}
