#pragma once

#include "data/sqlite/sql_table.h"
#include "domain/meta/meta_json.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One row of a metadata query read where it lies in the query's SqlTable:
// a value is made only for a column that is read, a text is decoded from the
// stored UTF-8 once, a number is taken as stored and a JSON column is parsed
// from the stored bytes. Reads follow the lenient rules of MetaRowReader's
// value readers and give the same results. A missing column reads as NULL.
class MetaRow {
public:
    // The positions of a table's columns by name, each looked up once. Names
    // are the callers' string literals, known by their address.
    class Columns {
    public:
        explicit Columns(const SqlTable& table) : m_header(table.columns()) {}
        // The position of `name`, or -1 when the table has no such column.
        int position(const char* name) const;

    private:
        std::shared_ptr<const SqlColumns> m_header;
        mutable std::vector<std::pair<const char*, int>> m_known;
    };

    MetaRow(const SqlTable& table, const Columns& columns, qsizetype row)
        : m_table(table), m_columns(columns), m_row(row) {}

    SqlValue::Type type(const char* column) const;
    SqlValue value(const char* column) const;
    // The stored bytes of a text or blob; empty for other types.
    QByteArrayView bytes(const char* column) const;

    // As MetaRowReader::text, integer, real and asBool of the value.
    std::optional<QString> text(const char* column) const;
    std::optional<qint64> integer(const char* column) const;
    std::optional<double> real(const char* column) const;
    bool boolean(const char* column, bool defaultValue) const;
    // The decoded JSON of the value's text form; none as MetaJson::parse.
    std::optional<MetaJson::Json> json(const char* column) const;

private:
    const SqlTable& m_table;
    const Columns& m_columns;
    qsizetype m_row;
};
