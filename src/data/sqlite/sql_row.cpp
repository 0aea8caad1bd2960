/*
 * Keeps a row as a shared, immutable header that maps names to positions, and a vector with the
 * value for each position. A read looks the name up in the header and indexes the vector, so both
 * must stay equally long and in the same order. A change to the set of columns builds a new header
 * for this row alone and leaves other rows on the old one.
 */
#include "data/sqlite/sql_row.h"

namespace {

const std::shared_ptr<const SqlColumns>& emptyColumns() {
    static const auto empty = std::make_shared<const SqlColumns>();
    return empty;
}

// One lasting null, so that a lookup of a missing column can return a reference.
const SqlValue& nullValue() {
    static const SqlValue null;
    return null;
}

}  // namespace

SqlColumns::SqlColumns(QStringList names) : m_names(std::move(names)) {
    m_index.reserve(m_names.size());
    for (int i = 0; i < m_names.size(); ++i) m_index.insert(m_names.at(i), i);
}

SqlRow::SqlRow() : m_columns(emptyColumns()) {}

SqlRow::SqlRow(std::shared_ptr<const SqlColumns> columns, std::vector<SqlValue> values)
    : m_columns(std::move(columns)), m_values(std::move(values)) {}

SqlRow::SqlRow(std::initializer_list<std::pair<QString, SqlValue>> entries) {
    // One header for the whole row instead of one per entry: rows built this
    // way are the input of every record write.
    QStringList names;
    names.reserve(static_cast<qsizetype>(entries.size()));
    m_values.reserve(entries.size());
    for (const auto& [name, value] : entries) {
        const qsizetype at = names.indexOf(name);
        if (at >= 0) {
            // A repeated name overwrites the value but keeps its first position: a=1, b=2, a=3
            // gives a=3, b=2.
            m_values[static_cast<size_t>(at)] = value;
            continue;
        }
        names.append(name);
        m_values.push_back(value);
    }
    m_columns = names.isEmpty() ? emptyColumns() : std::make_shared<const SqlColumns>(std::move(names));
}

const SqlValue& SqlRow::value(const QString& name) const {
    const int i = m_columns->indexOf(name);
    return i < 0 ? nullValue() : m_values[static_cast<size_t>(i)];
}

void SqlRow::set(const QString& name, SqlValue value) {
    const int i = m_columns->indexOf(name);
    if (i >= 0) {
        m_values[static_cast<size_t>(i)] = std::move(value);
        return;
    }
    QStringList names = m_columns->names();
    names.append(name);
    m_columns = std::make_shared<const SqlColumns>(std::move(names));
    m_values.push_back(std::move(value));
}

void SqlRow::remove(const QString& name) {
    const int i = m_columns->indexOf(name);
    if (i < 0) return;
    QStringList names = m_columns->names();
    names.removeAt(i);
    // Building the header anew also rebuilds its index, since every column after the removed one
    // moves down by one.
    m_columns = std::make_shared<const SqlColumns>(std::move(names));
    m_values.erase(m_values.begin() + i);
}

// Column order counts: the same pairs in another order make an unequal row.
bool SqlRow::operator==(const SqlRow& other) const { return keys() == other.keys() && m_values == other.m_values; }
