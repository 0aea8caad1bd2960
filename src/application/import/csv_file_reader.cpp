/*
 * Reads a CSV file in blocks through one QFile, in separate passes: a UTF-8 check, a vote on the
 * delimiter, and the parse. start() has to run before readRecords(), because it creates the parser
 * and clears the state of an earlier run. Parsed records wait in m_pending until readRecords()
 * moves them to the caller's batch.
 */
#include "application/import/csv_file_reader.h"

#include "core/errors/app_exception.h"

#include <algorithm>

CsvFileReader::CsvFileReader(QString path, CsvReader::Limits limits)
    : m_path(std::move(path)), m_file(m_path), m_limits(limits) {}

bool CsvFileReader::isBlank(const QStringList& row) {
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty()) return false;
    return true;
}

QByteArray CsvFileReader::readBlock() {
    QByteArray block = m_file.read(kBlock);
    // An empty block means either the end of the file or a failed read. Without this test a read
    // error would pass for a complete file.
    if (block.isEmpty() && m_file.error() != QFileDevice::NoError) throw AppException(m_file.errorString());
    return block;
}

std::optional<qint64> CsvFileReader::firstInvalidUtf8Byte() {
    if (m_file.isOpen()) m_file.close();
    if (!m_file.open(QIODevice::ReadOnly)) throw AppException(m_file.errorString());
    Utf8Validator validator;
    for (QByteArray block = readBlock(); !block.isEmpty(); block = readBlock())
        if (!validator.feed(std::string_view(block.constData(), static_cast<size_t>(block.size())))) break;
    validator.finish();
    m_file.close();
    return validator.errorOffset();
}

void CsvFileReader::start() {
    if (m_file.isOpen()) m_file.close();
    if (!m_file.open(QIODevice::ReadOnly)) throw AppException(m_file.errorString());
    m_size = m_file.size();
    m_pending.clear();
    m_ended = false;
    m_failure = nullptr;
    // The delimiter is chosen over the first line, counted block by block.
    // A first line longer than a record may be is refused by the parse
    // anyway: the count stops there.
    CsvReader::DelimiterVote vote;
    qint64 scanned = 0;
    for (;;) {
        const QByteArray block = readBlock();
        if (block.isEmpty() || vote.feed(std::string_view(block.constData(), static_cast<size_t>(block.size()))))
            break;
        scanned += block.size();
        if (scanned > m_limits.maxRecordBytes) break;
    }
    m_delimiter = vote.delimiter();
    // The vote has consumed the first blocks; without the rewind the parse would miss them.
    if (!m_file.seek(0)) throw AppException(m_file.errorString());
    m_reader.emplace(m_delimiter, m_limits);
}

qint64 CsvFileReader::weight(const QStringList& record) {
    qint64 bytes = 0;
    // A cell of 10 characters counts 10 * 2 + 48 = 68 bytes.
    for (const QString& cell : record) bytes += cell.size() * qint64(sizeof(QChar)) + kCellOverhead;
    return bytes;
}

void CsvFileReader::readRecords(CsvRows& out, qsizetype minRows) {
    const qsizetype goal = out.size() + minRows;
    qint64 held = 0;
    while (out.size() < goal && held < kBatchBytes) {
        if (!m_pending.isEmpty()) {
            held += weight(m_pending.front());
            out.append(m_pending.takeFirst());
            continue;
        }
        // The failure stays stored, so later calls raise it again until start() clears it.
        if (m_failure) std::rethrow_exception(m_failure);
        if (m_ended) return;
        try {
            const QByteArray block = readBlock();
            if (block.isEmpty()) {
                m_ended = true;
                // finish() may still add to m_pending, so the loop goes round again to hand that
                // out before m_ended makes it return.
                m_reader->finish(m_pending);
                continue;
            }
            m_reader->feed(std::string_view(block.constData(), static_cast<size_t>(block.size())), m_pending);
        } catch (const CsvLimitExceeded&) {
            // The records completed before it stay in m_pending; the parse
            // goes no further.
            m_ended = true;
            m_failure = std::current_exception();
        }
    }
}
