/*
 * Produces the sections' JSON as a resumable walk: the section index, the table index and the open
 * statement hold the place between calls of fill. Each turn of its loop takes one step, such as
 * opening a section, starting a table, or writing or skipping a row. countRest drives the same
 * walk but has writeRow add up lengths instead of text, so both branches of writeRow must agree
 * byte for byte.
 */
#include "application/cloud/cloud_snapshot_body_writer.h"

#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_json_text.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

#include <limits>

CloudSnapshotBodyWriter::CloudSnapshotBodyWriter(CloudDbSnapshot& snapshot) : m_snapshot(snapshot) {}

CloudSnapshotBodyWriter::~CloudSnapshotBodyWriter() = default;

// The size is tested between steps, so a row is never split and a chunk may run over: at 65,500
// bytes a row of 2,000 is still added, giving 67,500.
bool CloudSnapshotBodyWriter::fill(QByteArray& out, qsizetype atLeast) {
    const auto& sections = m_snapshot.sections();
    while (!m_done && out.size() < atLeast) {
        if (m_section >= sections.size()) {
            m_done = true;
            break;
        }
        const CloudDbSnapshot::Section& section = sections[m_section];
        if (!m_inSection) {
            // The comma is unconditional, so the text in front must be an open JSON object that
            // already has a member.
            out += ",\"" + section.key + "\":{";
            m_inSection = true;
            m_table = 0;
        }
        if (m_statement) {
            if (writeRow(out)) continue;
            // No open statement means the walk stands between tables; the next turn starts another
            // table or closes the section.
            m_statement.reset();
            out += ']';
            ++m_table;
            continue;
        }
        if (m_table >= section.tables.size()) {
            out += '}';
            m_inSection = false;
            ++m_section;
            continue;
        }
        startTable(out);
    }
    return !m_done;
}

qint64 CloudSnapshotBodyWriter::countRest() {
    m_counting = true;
    m_counted = 0;
    QByteArray structure;
    // With no reachable size limit, fill runs to the end. Only brackets, commas and table and
    // section names land in `structure`; the rows go to m_counted.
    fill(structure, std::numeric_limits<qsizetype>::max());
    m_counting = false;
    return m_counted + structure.size();
}

void CloudSnapshotBodyWriter::startTable(QByteArray& out) {
    const CloudDbSnapshot::TableRows& table = m_snapshot.sections()[m_section].tables[m_table];
    if (m_table > 0) out += ',';
    const QByteArray name = table.name.toUtf8();
    CloudJsonText::appendString(out, name.constData(), name.size());
    out += ":[";
    const QByteArray sql = (QStringLiteral("SELECT * FROM ") + quoteIdentifier(table.name)).toUtf8();
    m_statement = std::make_unique<SqliteStatement>(m_snapshot.connection().handle(), sql);
    sqlite3_stmt* stmt = m_statement->handle();
    const int count = sqlite3_column_count(stmt);
    m_keys.clear();
    m_metaKeyColumn = -1;
    // Column names are escaped once per table here, not again for every row.
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(stmt, i);
        QByteArray key = i > 0 ? QByteArrayLiteral(",") : QByteArray();
        CloudJsonText::appendString(key, column, qsizetype(qstrlen(column)));
        key += ':';
        m_keys.push_back(std::move(key));
        if (qstrcmp(column, "key") == 0) m_metaKeyColumn = i;
    }
    m_skipDeviceRows = table.skipDeviceMetaRows;
    m_rowsWritten = 0;
}

bool CloudSnapshotBodyWriter::writeRow(QByteArray& out) {
    if (!m_statement->step()) return false;
    sqlite3_stmt* stmt = m_statement->handle();
    // The file's own db_id goes up under the origin key: the cloud copy
    // then tells which file made it, while every copy made from it keeps an
    // identity of its own.
    int renamedKey = -1;
    if (m_skipDeviceRows) {
        QString key;
        if (m_metaKeyColumn >= 0 && sqlite3_column_type(stmt, m_metaKeyColumn) != SQLITE_NULL)
            key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, m_metaKeyColumn)),
                                    sqlite3_column_bytes(stmt, m_metaKeyColumn));
        // Case and outer spaces are ignored, so " DB_ID " is renamed too. This test comes before
        // the skip test, so the row is kept whatever shouldSkipMetaKey says.
        if (key.trimmed().toLower() == QLatin1String("db_id")) {
            renamedKey = m_metaKeyColumn;
        } else if (CloudDbSnapshot::shouldSkipMetaKey(key)) {
            // Returns true because the table goes on, but leaves m_rowsWritten alone: if the first
            // row is skipped, the next one still gets no leading comma.
            return true;
        }
    }
    static const QByteArray originKey = [] {
        QByteArray text;
        const QByteArray key = CloudDbSnapshot::kOriginDbIdKey.toUtf8();
        CloudJsonText::appendString(text, key.constData(), key.size());
        return text;
    }();
    const int count = int(m_keys.size());
    if (m_counting) {
        // Two braces, plus a comma after the first row. A second row {"a":1,"b":22} counts 3 + 4 +
        // 1 + 5 + 2 = 15 bytes, as its second key includes a comma.
        qint64 length = m_rowsWritten > 0 ? 3 : 2;
        for (int i = 0; i < count; ++i)
            length += m_keys[size_t(i)].size() +
                      (i == renamedKey ? originKey.size() : CloudJsonText::columnLength(stmt, i));
        m_counted += length;
        ++m_rowsWritten;
        return true;
    }
    out += m_rowsWritten > 0 ? ",{" : "{";
    for (int i = 0; i < count; ++i) {
        out += m_keys[size_t(i)];
        if (i == renamedKey)
            out += originKey;
        else
            CloudJsonText::appendColumn(out, stmt, i);
    }
    out += '}';
    ++m_rowsWritten;
    return true;
}
