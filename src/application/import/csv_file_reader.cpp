#include "application/import/csv_file_reader.h"

#include "core/errors/app_exception.h"

#include <algorithm>

CsvFileReader::CsvFileReader(QString path) : m_path(std::move(path)), m_file(m_path) {}

bool CsvFileReader::isBlank(const QStringList& row) {
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty()) return false;
    return true;
}

QByteArray CsvFileReader::readBlock() {
    QByteArray block = m_file.read(kBlock);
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
    // The delimiter is chosen over the first line: read until it ends.
    m_firstBlock.clear();
    for (;;) {
        const QByteArray block = readBlock();
        m_firstBlock += block;
        if (block.isEmpty() || block.contains('\n') || block.contains('\r')) break;
    }
    m_delimiter = CsvReader::detectDelimiter(
        std::string_view(m_firstBlock.constData(), static_cast<size_t>(m_firstBlock.size())));
    m_reader.emplace(m_delimiter);
}

void CsvFileReader::readRecords(CsvRows& out, qsizetype minRows) {
    const qsizetype goal = out.size() + minRows;
    while (out.size() < goal) {
        if (!m_pending.isEmpty()) {
            const qsizetype take = std::min(m_pending.size(), goal - out.size());
            out.append(m_pending.mid(0, take));
            m_pending.remove(0, take);
            continue;
        }
        if (m_ended) return;
        QByteArray block;
        if (!m_firstBlock.isNull()) {
            block = std::move(m_firstBlock);
            m_firstBlock = QByteArray();
        } else {
            block = readBlock();
        }
        if (block.isEmpty()) {
            m_reader->finish(m_pending);
            m_ended = true;
            continue;
        }
        m_reader->feed(std::string_view(block.constData(), static_cast<size_t>(block.size())), m_pending);
    }
}
