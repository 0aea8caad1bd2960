/*
 * Stores a result as cells in row-major order, with text and blob bytes in separate blocks that
 * the cells point into. The builder appends cell by cell, checks the count at each row end, and
 * hands its storage to the table in finish(). From then on the table reads through a pointer to
 * const that its copies share. Reads compute a cell's place from row and column and make a value
 * on each call, without checking the range.
 */
#include "data/sqlite/sql_table.h"

#include "core/memory/memory_block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

// Cells live in blocks that double in size (64, 128, 256, ... cells), so
// filling never moves what is already stored, small results stay small, and
// a million rows take a couple of dozen allocations. The block of a cell is
// found with a shift and a bit count.
struct SqlTable::Storage {
    // The 8-byte union, the 4-byte length and the type have to fit in 16 bytes.
    static_assert(sizeof(void*) > 8 || sizeof(Cell) == 16, "a cell should stay two words");
    static constexpr int kFirstBlockShift = 6;
    static constexpr qsizetype kFirstByteBlock = 4096;
    static constexpr qsizetype kMaxByteBlock = qsizetype(1) << 24;

    struct Place {
        size_t block;
        qsizetype offset;
    };
    // Block b starts at cell (2^b - 1) * 64. For index 200, 200 >> 6 is 3, so q is 4 with a bit
    // width of 3: block 2, which starts at cell 192, offset 8.
    static Place place(qsizetype index) {
        const auto q = static_cast<quint64>(index >> kFirstBlockShift) + 1;
        const int block = std::bit_width(q) - 1;
        const qsizetype blockStart = ((qsizetype(1) << block) - 1) << kFirstBlockShift;
        return {static_cast<size_t>(block), index - blockStart};
    }
    static qsizetype blockCells(size_t block) { return qsizetype(1) << (kFirstBlockShift + block); }
    // Cells are trivial, so the block's bytes are used as cells directly.
    static Cell* cellsOf(const MemoryBlock& block) { return reinterpret_cast<Cell*>(block.data()); }

    std::vector<MemoryBlock> cells;
    std::vector<MemoryBlock> bytes;
    qsizetype rows = 0;
};

namespace {

// Where empty texts and blobs point, so they read back as empty, not null.
const char kEmptyBytes[1] = {0};

const std::shared_ptr<const SqlColumns>& noColumns() {
    static const auto none = std::make_shared<const SqlColumns>();
    return none;
}

}  // namespace

// A default table has no storage at all, so size() has to test for it, and no cell may be read.
SqlTable::SqlTable() : m_columns(noColumns()) {}

qsizetype SqlTable::size() const { return m_storage ? m_storage->rows : 0; }

// The row must lie in 0 to size() - 1 and the column in 0 to columnCount() - 1; neither is checked
// here.
const SqlTable::Cell& SqlTable::cell(qsizetype row, int column) const {
    const Storage::Place at = Storage::place(row * columnCount() + column);
    return Storage::cellsOf(m_storage->cells[at.block])[at.offset];
}

SqlValue::Type SqlTable::type(qsizetype row, int column) const { return cell(row, column).type; }

SqlValue SqlTable::value(qsizetype row, int column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
    case SqlValue::Type::Integer: return SqlValue(c.integer);
    case SqlValue::Type::Real: return SqlValue(c.real);
    case SqlValue::Type::Text: return SqlValue(QString::fromUtf8(c.bytes, c.length));
    case SqlValue::Type::Blob: return SqlValue(QByteArray(c.bytes, c.length));
    case SqlValue::Type::Null: break;
    }
    return {};
}

SqlValue SqlTable::value(qsizetype row, const QString& name) const {
    const int column = m_columns->indexOf(name);
    return column < 0 ? SqlValue() : value(row, column);
}

// The view points straight into the byte blocks, which is why it lives only as long as the
// storage.
QByteArrayView SqlTable::bytes(qsizetype row, int column) const {
    const Cell& c = cell(row, column);
    if (c.type != SqlValue::Type::Text && c.type != SqlValue::Type::Blob) return {};
    return QByteArrayView(c.bytes, c.length);
}

SqlTable::Row SqlTable::operator[](qsizetype row) const { return Row(*this, row); }

SqlTable::Iterator SqlTable::begin() const { return Iterator(*this, 0); }

SqlTable::Iterator SqlTable::end() const { return Iterator(*this, size()); }

SqlRows SqlTable::toRows() const {
    SqlRows rows;
    rows.reserve(static_cast<size_t>(size()));
    for (const Row row : *this) rows.push_back(row.toRow());
    return rows;
}

// The first row's header decides the columns of the whole table.
SqlTable SqlTable::fromRows(const SqlRows& rows) {
    if (rows.empty()) return {};
    const std::shared_ptr<const SqlColumns>& columns = rows.front().columns();
    Builder builder(columns);
    for (const SqlRow& row : rows) {
        // The same header object means the same column order, so the values can be taken by
        // position. Otherwise each column is looked up by name: one the row lacks becomes null,
        // and one the first row lacks is left out.
        if (row.columns() == columns) {
            for (const SqlValue& v : row.values()) builder.append(v);
        } else {
            for (const QString& name : columns->names()) builder.append(row.value(name));
        }
        builder.endRow();
    }
    return builder.finish();
}

SqlRow SqlTable::Row::toRow() const {
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(size()));
    for (int c = 0; c < size(); ++c) values.push_back(at(c));
    return SqlRow(columns(), std::move(values));
}

SqlTable::Builder::Builder(std::shared_ptr<const SqlColumns> columns)
    : m_columns(columns ? std::move(columns) : noColumns()), m_storage(std::make_unique<Storage>()) {}

// Defined here because deleting the Storage behind the unique_ptr needs its complete type, which
// the header only declares.
SqlTable::Builder::~Builder() = default;

// Hands out the next cell with its members not yet set, so every append function writes the number
// or pointer, the length and the type.
SqlTable::Cell& SqlTable::Builder::nextCell() {
    Storage& s = *m_storage;
    const Storage::Place at = Storage::place(m_cells++);
    // Cells are taken strictly in order, so a missing block can only be the one right after the
    // last: cell 64 opens block 1, cell 192 block 2.
    if (at.block == s.cells.size()) {
        const auto count = static_cast<size_t>(Storage::blockCells(at.block));
        const MemoryBlock& block = s.cells.emplace_back(count * sizeof(Cell));
        // Starts the cells' lifetimes; compiles to nothing for a trivial type.
        std::uninitialized_default_construct_n(Storage::cellsOf(block), count);
    }
    return Storage::cellsOf(s.cells[at.block])[at.offset];
}

// Copies the bytes into a block and returns their lasting address, so the caller's buffer may go
// away afterwards.
const char* SqlTable::Builder::storeBytes(const char* data, qsizetype size) {
    if (size == 0) return kEmptyBytes;
    // The limit is 4 MiB, a quarter of the largest shared block.
    if (size > Storage::kMaxByteBlock / 4) {
        // A large value gets a block of its own; the current block stays open.
        char* out = m_storage->bytes.emplace_back(static_cast<size_t>(size)).data();
        std::memcpy(out, data, static_cast<size_t>(size));
        return out;
    }
    // What is left of the old block stays unused, as a value is never split over two blocks.
    if (size > m_freeSize) {
        // Blocks start at 4096 bytes and double up to 16 MiB. A first value of 5000 bytes gets a
        // block of exactly 5000, and the next block is then 10000.
        const qsizetype blockSize = std::max(size, m_nextByteBlock == 0 ? Storage::kFirstByteBlock : m_nextByteBlock);
        m_nextByteBlock = std::min(blockSize * 2, Storage::kMaxByteBlock);
        m_free = m_storage->bytes.emplace_back(static_cast<size_t>(blockSize)).data();
        m_freeSize = blockSize;
    }
    char* out = m_free;
    std::memcpy(out, data, static_cast<size_t>(size));
    m_free += size;
    m_freeSize -= size;
    return out;
}

void SqlTable::Builder::appendNull() {
    Cell& c = nextCell();
    c.integer = 0;
    c.length = 0;
    c.type = SqlValue::Type::Null;
}

void SqlTable::Builder::appendInteger(qint64 value) {
    Cell& c = nextCell();
    c.integer = value;
    c.length = 0;
    c.type = SqlValue::Type::Integer;
}

void SqlTable::Builder::appendReal(double value) {
    Cell& c = nextCell();
    c.real = value;
    c.length = 0;
    c.type = SqlValue::Type::Real;
}

void SqlTable::Builder::appendText(const char* utf8, qsizetype size) { appendBytes(SqlValue::Type::Text, utf8, size); }

void SqlTable::Builder::appendBlob(const char* data, qsizetype size) { appendBytes(SqlValue::Type::Blob, data, size); }

void SqlTable::Builder::appendBytes(SqlValue::Type type, const char* data, qsizetype size) {
    // A cell keeps the length in 32 bits; checking first means nothing has been stored when this
    // throws.
    if (size > std::numeric_limits<qint32>::max()) throw std::length_error("value too large for a table cell");
    // Stored before the cell is taken, so a failed allocation here does not leave a counted cell
    // without a value.
    const char* stored = storeBytes(data, size);
    Cell& c = nextCell();
    c.bytes = stored;
    c.length = static_cast<qint32>(size);
    c.type = type;
}

void SqlTable::Builder::append(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Integer: appendInteger(*value.asInteger()); return;
    case SqlValue::Type::Real: appendReal(*value.asReal()); return;
    case SqlValue::Type::Text: {
        // The local array keeps the encoded bytes alive until they have been copied into the
        // table.
        const QByteArray utf8 = value.asText()->toUtf8();
        appendText(utf8.constData(), utf8.size());
        return;
    }
    case SqlValue::Type::Blob: {
        const QByteArray data = *value.asBlob();
        appendBlob(data.constData(), data.size());
        return;
    }
    case SqlValue::Type::Null: appendNull(); return;
    }
}

void SqlTable::Builder::endRow() {
    Storage& s = *m_storage;
    ++s.rows;
    // Compares running totals: with three columns, the second endRow() expects six cells. Too few
    // and too many values both throw at the row where they occur.
    if (m_cells != s.rows * m_columns->size())
        throw std::logic_error("SqlTable::Builder: a row must have one value per column");
}

SqlTable SqlTable::Builder::finish() {
    SqlTable table;
    table.m_columns = std::move(m_columns);
    table.m_storage = std::move(m_storage);
    // The builder goes on with no columns, so a later row that has values would throw in endRow().
    m_columns = noColumns();
    m_storage = std::make_unique<Storage>();
    m_cells = 0;
    // The free space belongs to a block the table now owns, so it must be forgotten; the next text
    // then opens a new block.
    m_free = nullptr;
    m_freeSize = 0;
    m_nextByteBlock = 0;
    return table;
}
