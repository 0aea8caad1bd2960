/*
 * Stages dump rows in a throwaway encrypted SQLite file, so that a dump of any length passes
 * through memory a few chunks at a time. The append functions pack rows into a chunk of one
 * section and table, flush() queues it, and a writer thread inserts the queued chunks inside one
 * open transaction. Once finish() has joined that thread and committed, forEachRaw() and forEach()
 * play the rows back in the order they were added, so appending comes strictly before reading. The
 * column names stay in memory and the file holds only their ids, so its chunks can be decoded only
 * through the object that wrote them.
 */
#include "application/cloud/cloud_dump_rows.h"

#include "application/security/staged_db_file.h"
#include "application/storage/private_temporary_folder.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"

#include <QDir>

#include <cstring>

namespace {

// A chunk is written once it holds about this many bytes: large enough that
// staging costs a few thousand statements for a million rows, small enough
// to stay out of the memory budget.
constexpr qsizetype kDumpChunkBytes = 256 * 1024;

// The byte in front of each staged value. The cursor casts it straight to
// CloudDumpRows::Value::Kind, so the numbers here and the order of that enum have to change
// together.
enum DumpValueTag : char { dumpTagNull = 0, dumpTagInteger = 1, dumpTagReal = 2, dumpTagText = 3, dumpTagBlob = 4 };

// Written in the machine's own byte order, which is enough because the same process reads it back.
void putDumpU32(QByteArray& out, quint32 v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

void putDumpBytes(QByteArray& out, char tag, const QByteArray& bytes) {
    out.append(tag);
    putDumpU32(out, quint32(bytes.size()));
    out.append(bytes);
}

// Reads the chunk written by the encode functions; a short or unknown record is a
// damaged staging file.
class DumpChunkCursor {
public:
    explicit DumpChunkCursor(const QByteArray& bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // Copies with memcpy because values are packed without padding, so a number may start at an
    // unaligned address.
    template <typename T>
    T fixed() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, m_bytes.constData() + m_pos, sizeof v);
        m_pos += sizeof v;
        return v;
    }
    QByteArray bytes() {
        const quint32 n = fixed<quint32>();
        need(n);
        QByteArray out(m_bytes.constData() + m_pos, n);
        m_pos += n;
        return out;
    }
    // The next value; text and blob bytes point into the chunk.
    void value(CloudDumpRows::Value& out) {
        const char tag = fixed<char>();
        out.kind = CloudDumpRows::Value::Kind(tag);
        switch (tag) {
        case dumpTagNull:
            return;
        case dumpTagInteger:
            out.integer = fixed<qint64>();
            return;
        case dumpTagReal:
            out.real = fixed<double>();
            return;
        case dumpTagText:
        case dumpTagBlob: {
            const quint32 n = fixed<quint32>();
            need(n);
            // No copy is made: the pointer holds only as long as the chunk's byte array lives
            // unchanged.
            out.bytes = m_bytes.constData() + m_pos;
            out.size = n;
            m_pos += n;
            return;
        }
        default:
            throw StateError(QStringLiteral("Damaged dump staging chunk"));
        }
    }

private:
    void need(qsizetype n) const {
        if (m_pos + n > m_bytes.size()) throw StateError(QStringLiteral("Damaged dump staging chunk"));
    }

    // Held by reference, so the chunk must outlive the cursor.
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

}  // namespace

CloudDumpRows::CloudDumpRows() {
    // A staged file that is never moved into place: it belongs to this
    // object while it lives, and one a killed process left is swept by the
    // next staging (and at the catalogue's start).
    m_staged = std::make_unique<StagedDbFile>(QDir(PrivateTemporaryFolder::path()).filePath(QStringLiteral("bq_dump.db")));
    m_path = m_staged->path();
    try {
        PrivateTemporaryFolder::restrictFile(m_path);
        m_db = SqliteDb::openEncrypted(m_path);
        SqliteConnection& c = *m_db->connection();
        // A throwaway file: no log to write twice, no waiting for the disk
        // (the journal in memory: every connection's defensive mode refuses
        // none at all).
        c.execute(QStringLiteral("PRAGMA journal_mode = MEMORY;"));
        c.execute(QStringLiteral("PRAGMA synchronous = OFF;"));
        // Chunks are written once and read once in order: a small cache will do.
        c.execute(QStringLiteral("PRAGMA cache_size = -2000;"));
        c.execute(QStringLiteral(
            "CREATE TABLE dump_chunk (id INTEGER PRIMARY KEY, section INTEGER NOT NULL, table_name TEXT NOT NULL,"
            " body BLOB NOT NULL);"));
        // One transaction spans all the inserts and is committed in finish(); without it each
        // chunk would be a transaction of its own.
        c.execute(QStringLiteral("BEGIN;"));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the file is
        // cleaned up by hand.
        remove();
        throw;
    }
    // Started last, as the thread uses the open connection at once. From here until it is joined
    // the connection is the writer's alone.
    m_writer = std::thread([this] { writeChunks(); });
}

CloudDumpRows::~CloudDumpRows() {
    // The writer must be joined before remove() closes the connection it writes through.
    stopWriter();
    remove();
}

void CloudDumpRows::stopWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_inputEnded = true;
    }
    m_changed.notify_all();
    // The check lets the destructor call this again after finish() has already joined the thread.
    if (m_writer.joinable()) m_writer.join();
}

void CloudDumpRows::writeChunks() {
    SqliteConnection& c = *m_db->connection();
    while (true) {
        Chunk chunk;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_pending.empty() || m_inputEnded; });
            // Leaves only when the queue is empty, so chunks queued before the input ended are
            // still taken.
            if (m_pending.empty()) return;
            // The emptied entry stays in the queue until its insert is over, so flush() counts the
            // chunk being written towards its limit.
            chunk = std::move(m_pending.front());
        }
        try {
            // After a failure the remaining chunks are taken off the queue unwritten; if the
            // thread stopped instead, a flush() waiting for room would never wake.
            if (!m_writeError)
                c.execute(QStringLiteral("INSERT INTO dump_chunk (section, table_name, body) VALUES (?, ?, ?)"),
                          {int(chunk.section), chunk.table, chunk.body});
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_writeError = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_pending.pop_front();
        }
        m_changed.notify_all();
    }
}

void CloudDumpRows::remove() {
    if (m_db) {
        try {
            // An error on closing is dropped, since this runs in the destructor and while another
            // exception is being handled.
            m_db->dispose();
        } catch (...) {
        }
        m_db.reset();
    }
    // The staged file goes with its companions and its lock.
    m_staged.reset();
}

// Ids are positions in m_columnSetList: the first list of names gets 0, the next different one 1.
// The order of names counts, so (a, b) and (b, a) are two sets.
int CloudDumpRows::columnSetId(const QStringList& columns) {
    const auto it = m_columnSets.constFind(columns);
    if (it != m_columnSets.cend()) return it.value();
    const int id = int(m_columnSetList.size());
    m_columnSets.insert(columns, id);
    m_columnSetList.push_back(columns);
    return id;
}

void CloudDumpRows::encodeNull(QByteArray& out) { out.append(dumpTagNull); }

void CloudDumpRows::encodeInteger(QByteArray& out, qint64 value) {
    out.append(dumpTagInteger);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void CloudDumpRows::encodeReal(QByteArray& out, double value) {
    out.append(dumpTagReal);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void CloudDumpRows::encodeText(QByteArray& out, const char* utf8, qsizetype size) {
    out.append(dumpTagText);
    putDumpU32(out, quint32(size));
    out.append(utf8, size);
}

// Opens a text whose length is not known yet: a length of 0 holds the place until endText() is
// given the returned position. Only the text's UTF-8 bytes may be appended in between.
qsizetype CloudDumpRows::beginText(QByteArray& out) {
    const qsizetype at = out.size();
    out.append(dumpTagText);
    putDumpU32(out, 0);
    return at;
}

void CloudDumpRows::endText(QByteArray& out, qsizetype at) {
    // Takes off the tag and the four length bytes: with `at` 10 and 20 bytes in all, the text
    // starts at 15 and its size is 20 - 10 - 1 - 4 = 5.
    const quint32 size = quint32(out.size() - at - 1 - qsizetype(sizeof(quint32)));
    std::memcpy(out.data() + at + 1, &size, sizeof size);
}

void CloudDumpRows::encodeValue(QByteArray& out, const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null:
        encodeNull(out);
        return;
    case SqlValue::Type::Integer:
        encodeInteger(out, *value.asInteger());
        return;
    case SqlValue::Type::Real:
        encodeReal(out, *value.asReal());
        return;
    case SqlValue::Type::Text: {
        const QByteArray utf8 = value.textIf()->toUtf8();
        encodeText(out, utf8.constData(), utf8.size());
        return;
    }
    case SqlValue::Type::Blob:
        putDumpBytes(out, dumpTagBlob, *value.asBlob());
        return;
    }
}

// No value count is stored with a row, so `values` must hold exactly one value per column; a
// mismatch would shift the reading of every row after it in the chunk.
void CloudDumpRows::append(Section section, const QString& table, const QStringList& columns, const SqlArgs& values) {
    QByteArray encoded;
    for (const SqlValue& v : values) encodeValue(encoded, v);
    appendEncoded(section, table, columnSetId(columns), encoded);
}

void CloudDumpRows::appendEncoded(Section section, const QString& table, int columnSet, const QByteArray& values) {
    if (m_finished) throw StateError(QStringLiteral("Dump rows already finished"));
    // Section and table are stored once per chunk, so a change of either closes the current one.
    if (!m_chunk.isEmpty() && (section != m_chunkSection || table != m_chunkTable)) flush();
    m_chunkSection = section;
    m_chunkTable = table;
    putDumpU32(m_chunk, quint32(columnSet));
    m_chunk.append(values);
    ++m_rows;
    // Checked after the whole row is in: a row is never split, and a chunk may pass the limit by
    // its last row.
    if (m_chunk.size() >= kDumpChunkBytes) flush();
}

void CloudDumpRows::flush() {
    if (m_chunk.isEmpty()) return;
    std::unique_lock lock(m_mutex);
    // The chunk being written and three more at most wait in memory.
    m_changed.wait(lock, [this] { return m_pending.size() < 4; });
    // A failed insert surfaces here, on a later flush than the one that queued the chunk.
    if (m_writeError) std::rethrow_exception(m_writeError);
    m_pending.push_back({m_chunkSection, m_chunkTable, std::move(m_chunk)});
    m_chunk = QByteArray();
    // The spare bytes let the row that crosses the limit fit without growing the buffer, unless it
    // is a large one.
    m_chunk.reserve(kDumpChunkBytes + 4096);
    lock.unlock();
    m_changed.notify_all();
}

void CloudDumpRows::finish() {
    if (m_finished) return;
    flush();
    stopWriter();
    // The last chunks may fail after the final flush(), so the error is looked at again once the
    // writer is joined. Throwing here leaves m_finished false, and reading stays refused.
    if (m_writeError) std::rethrow_exception(m_writeError);
    m_db->connection()->execute(QStringLiteral("COMMIT;"));
    m_finished = true;
}

// The values passed to `visit` point into the current chunk and their vector is reused for the
// next row, so a visitor must copy what it keeps. It must not start another pass over the same
// object either, as both would use one connection.
void CloudDumpRows::forEachRaw(Section section, const RawRowVisitor& visit) const {
    if (!m_finished) throw StateError(QStringLiteral("Dump rows not finished"));
    // A thread of its own reads (and decrypts) the next chunks while the
    // visitor works through the current one; a few chunks at most wait in
    // memory, and the staging connection is used by that thread alone until
    // it is joined.
    struct Loaded {
        QString table;
        QByteArray body;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Loaded> loaded;
    bool readAll = false;
    bool stopping = false;
    std::exception_ptr readError;
    SqliteConnection& c = *m_db->connection();
    std::thread reader([&] {
        try {
            // Automatic row ids start at 1, so 0 comes before every chunk. Each query resumes
            // after the last id seen: with chunks 1 and 4 in the section, the second query finds
            // 4.
            qint64 after = 0;
            while (true) {
                const SqlRows rows = c.query(
                    QStringLiteral("SELECT id, table_name, body FROM dump_chunk WHERE section = ? AND id > ? ORDER BY "
                                   "id LIMIT 1"),
                    {int(section), after});
                if (rows.empty()) break;
                const SqlRow& row = rows.front();
                after = *row.at(0).asInteger();
                Loaded next{row.at(1).toText(), row.at(2).asBlob().value_or(QByteArray())};
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || loaded.size() < 3; });
                if (stopping) return;
                loaded.push_back(std::move(next));
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            readError = std::current_exception();
        }
        std::lock_guard lock(mutex);
        // Set after a failure too, or the visiting side would wait for ever.
        readAll = true;
        changed.notify_all();
    });
    const auto stopReader = [&] {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        reader.join();
    };
    try {
        std::vector<Value> values;
        while (true) {
            Loaded chunk;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !loaded.empty() || readAll; });
                // Chunks loaded before a read error are still visited; the error is thrown once
                // they are used up.
                if (loaded.empty()) {
                    if (readError) std::rethrow_exception(readError);
                    break;
                }
                chunk = std::move(loaded.front());
                loaded.pop_front();
                changed.notify_all();
            }
            DumpChunkCursor cursor(chunk.body);
            while (!cursor.atEnd()) {
                const quint32 id = cursor.fixed<quint32>();
                if (id >= m_columnSetList.size()) throw StateError(QStringLiteral("Damaged dump staging chunk"));
                const QStringList& columns = m_columnSetList[id];
                values.resize(size_t(columns.size()));
                for (Value& v : values) cursor.value(v);
                visit(chunk.table, columns, values);
            }
        }
    } catch (...) {
        // The reader works on this function's locals and a thread must be joined before it is
        // destroyed, so it is stopped before the exception goes on.
        stopReader();
        throw;
    }
    stopReader();
}

// Turns the raw values into owned ones, decoding text from UTF-8. The argument list is cleared and
// refilled for each row, so it holds only during the visit.
void CloudDumpRows::forEach(Section section, const RowVisitor& visit) const {
    SqlArgs args;
    forEachRaw(section, [&](const QString& table, const QStringList& columns, const std::vector<Value>& values) {
        args.clear();
        for (const Value& v : values) {
            switch (v.kind) {
            case Value::Kind::null:
                args.emplace_back();
                break;
            case Value::Kind::integer:
                args.emplace_back(v.integer);
                break;
            case Value::Kind::real:
                args.emplace_back(v.real);
                break;
            case Value::Kind::text:
                args.emplace_back(QString::fromUtf8(v.bytes, v.size));
                break;
            case Value::Kind::blob:
                args.emplace_back(QByteArray(v.bytes, v.size));
                break;
            }
        }
        visit(table, columns, args);
    });
}
