#include "application/cloud/cloud_dump_reader.h"

#include "application/cloud/cloud_dump_sax_handler.h"
#include "application/cloud/cloud_http_client.h"
#include "core/errors/app_exception.h"

#include <istream>
#include <streambuf>

// The reply's bytes as the parser reads them: each underflow takes the next
// queued piece, waiting until one arrives or the input has ended.
class CloudDumpReader::Input : public std::streambuf {
public:
    explicit Input(CloudDumpReader& reader) : m_reader(reader) {}

protected:
    int_type underflow() override {
        std::unique_lock lock(m_reader.m_mutex);
        m_reader.m_changed.wait(lock, [this] { return !m_reader.m_queue.empty() || m_reader.m_ended; });
        if (m_reader.m_queue.empty()) return traits_type::eof();
        m_current = std::move(m_reader.m_queue.front());
        m_reader.m_queue.pop_front();
        m_reader.m_queuedBytes -= m_current.size();
        m_reader.m_changed.notify_all();
        char* begin = m_current.data();
        setg(begin, begin, begin + m_current.size());
        return traits_type::to_int_type(*begin);
    }

private:
    CloudDumpReader& m_reader;
    QByteArray m_current;
};

CloudDumpReader::CloudDumpReader() {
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
        std::istream stream(&input);
        CloudDumpSaxHandler handler(*m_rows);
        nlohmann::ordered_json::sax_parse(stream, &handler);
        m_rows->finish();
        m_head = std::move(handler.head());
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
    if (piece.isEmpty()) return;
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
    if (m_error) std::rethrow_exception(m_error);
    return CloudDump(std::move(m_head), std::move(m_rows));
}

CloudDump CloudDumpReader::parse(const QByteArray& body) {
    auto rows = std::make_unique<CloudDumpRows>();
    CloudDumpSaxHandler handler(*rows);
    nlohmann::ordered_json::sax_parse(body.constData(), body.constData() + body.size(), &handler);
    rows->finish();
    return CloudDump(std::move(handler.head()), std::move(rows));
}

QCoro::Task<CloudDump> CloudDumpReader::download(const CloudHttpClient& client, CloudHttpRequest request) {
    auto reader = std::make_shared<CloudDumpReader>();
    request.bodySink = [reader](const QByteArray& piece) { reader->feed(piece); };
    const CloudHttpReply reply = co_await client.send(std::move(request));
    CloudDump dump = reader->finish();
    if (dump.head().is_object() && !dump.head().contains("status"))
        dump.setStatus(reply.status);
    co_return dump;
}
