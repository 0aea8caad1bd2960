#pragma once

#include "data/sqlite/sql_row.h"

#include <QByteArrayView>

#include <iterator>
#include <memory>
#include <vector>

// A query result laid out for large reads: one column header, a fixed-size
// cell per value, and the bytes of all texts and blobs packed into a few
// large blocks. Reading a million rows therefore allocates no row, no value
// and no string; values are made when asked for. The table is immutable and
// copies share its storage.
class SqlTable {
public:
    class Row;
    class Builder;
    class Iterator;

    // An empty result with no columns.
    SqlTable();
    // The same rows in table form; rows of one result share their header.
    static SqlTable fromRows(const SqlRows& rows);

    const std::shared_ptr<const SqlColumns>& columns() const { return m_columns; }
    int columnCount() const { return m_columns->size(); }
    // The number of rows.
    qsizetype size() const;
    bool empty() const { return size() == 0; }

    SqlValue::Type type(qsizetype row, int column) const;
    SqlValue value(qsizetype row, int column) const;
    // Null when the table has no such column.
    SqlValue value(qsizetype row, const QString& name) const;
    // The UTF-8 bytes of a text or the bytes of a blob, without a copy; empty
    // for other types. Valid while any copy of the table lives.
    QByteArrayView bytes(qsizetype row, int column) const;

    Row operator[](qsizetype row) const;
    Iterator begin() const;
    Iterator end() const;

    // Every row as a SqlRow sharing this table's header.
    SqlRows toRows() const;

private:
    friend class SqlTableSort;
    struct Cell;
    struct Storage;

    const Cell& cell(qsizetype row, int column) const;

    std::shared_ptr<const SqlColumns> m_columns;
    std::shared_ptr<const Storage> m_storage;
};

// One value: numbers in place, texts and blobs as a pointer into the table's
// byte blocks (which never move) and a length.
struct SqlTable::Cell {
    union {
        qint64 integer;
        double real;
        const char* bytes;
    };
    qint32 length;
    SqlValue::Type type;
};

// One row of a table, read like a SqlRow: values by column name or position.
// A view: it must not outlive its table.
class SqlTable::Row {
public:
    Row(const SqlTable& table, qsizetype row) : m_table(&table), m_row(row) {}

    const QStringList& keys() const { return m_table->columns()->names(); }
    const std::shared_ptr<const SqlColumns>& columns() const { return m_table->columns(); }
    int size() const { return m_table->columnCount(); }
    bool contains(const QString& name) const { return m_table->columns()->indexOf(name) >= 0; }
    qsizetype index() const { return m_row; }

    SqlValue value(const QString& name) const { return m_table->value(m_row, name); }
    SqlValue operator[](const QString& name) const { return value(name); }
    SqlValue at(int column) const { return m_table->value(m_row, column); }
    SqlRow toRow() const;

private:
    const SqlTable* m_table;
    qsizetype m_row;
};

class SqlTable::Iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Row;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = Row;

    Iterator(const SqlTable& table, qsizetype row) : m_table(&table), m_row(row) {}
    Row operator*() const { return Row(*m_table, m_row); }
    Iterator& operator++() {
        ++m_row;
        return *this;
    }
    Iterator operator++(int) {
        Iterator before = *this;
        ++m_row;
        return before;
    }
    bool operator==(const Iterator& other) const { return m_row == other.m_row; }

private:
    const SqlTable* m_table;
    qsizetype m_row;
};

// Fills a table row by row, value by value in column order. Text and blob
// bytes are copied into the table's blocks at once.
class SqlTable::Builder {
public:
    explicit Builder(std::shared_ptr<const SqlColumns> columns);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void appendNull();
    void appendInteger(qint64 value);
    void appendReal(double value);
    void appendText(const char* utf8, qsizetype size);
    void appendBlob(const char* data, qsizetype size);
    void append(const SqlValue& value);
    // Closes the current row; every row must get exactly columnCount values.
    void endRow();

    // The finished table; the builder is empty afterwards.
    SqlTable finish();

private:
    Cell& nextCell();
    void appendBytes(SqlValue::Type type, const char* data, qsizetype size);
    const char* storeBytes(const char* data, qsizetype size);

    std::shared_ptr<const SqlColumns> m_columns;
    std::unique_ptr<Storage> m_storage;
    qsizetype m_cells = 0;
    // Free space left in the newest byte block.
    char* m_free = nullptr;
    qsizetype m_freeSize = 0;
    qsizetype m_nextByteBlock = 0;
};
