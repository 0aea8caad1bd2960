#include "data/sqlite/table_schema.h"

#include "data/sqlite/row_change_capture.h"

#include <algorithm>

namespace {

// A value that yields no integer counts as 0, so a missing flag reads as false and a missing key
// position as "not in the key".
int integerAt(const SqlRow& row, int index) { return static_cast<int>(row.at(index).toInteger().value_or(0)); }

// Keeps NULL apart from empty text: NULL gives a null QString, which a foreign key's `to` entries
// rely on.
QString textAt(const SqlRow& row, int index) {
    const SqlValue& value = row.at(index);
    return value.isNull() ? QString() : value.toText();
}

}  // namespace

TableSchema TableSchema::read(const Query& query, const QString& table) {
    TableSchema schema;
    schema.m_name = table;
    // Every read names the main schema and binds the table name, so a
    // temporary table of the same name never answers in its place.
    const SqlRows listed =
        query(QStringLiteral("SELECT type, wr FROM pragma_table_list(?) WHERE schema = 'main'"), {table});
    // An unknown name ends here with only the name set, so none of the later queries run for it.
    if (listed.empty()) return schema;
    schema.m_exists = true;
    schema.m_kind = textAt(listed.front(), 0);
    schema.m_withoutRowid = integerAt(listed.front(), 1) != 0;

    for (const SqlRow& row : query(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                                                  "FROM pragma_table_xinfo(?, 'main') ORDER BY cid"),
                                   {table})) {
        TableColumn column;
        column.name = textAt(row, 0);
        column.declaredType = textAt(row, 1);
        column.notNull = integerAt(row, 2) != 0;
        column.defaultValue = row.at(3);
        column.primaryKeyPosition = integerAt(row, 4);
        const int hidden = integerAt(row, 5);
        // The range test comes before the cast so that no value without an enumerator gets in: 2
        // becomes GeneratedVirtual, while 4 becomes Hidden and stays out of the ordinary names.
        column.visibility =
            hidden >= 0 && hidden <= 3 ? static_cast<TableColumn::Visibility>(hidden) : TableColumn::Visibility::Hidden;
        // Must come before the move below, which may leave column.name emptied.
        if (column.visibility == TableColumn::Visibility::Ordinary) schema.m_ordinaryNames.append(column.name);
        schema.m_columns.push_back(std::move(column));
    }

    for (const SqlRow& row : query(QStringLiteral("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete, "
                                                  "\"match\" FROM pragma_foreign_key_list(?, 'main') "
                                                  "ORDER BY id, seq"),
                                   {table})) {
        const int id = integerAt(row, 0);
        // A key over two columns arrives as two rows with the same id: the first opens the entry,
        // the second only adds its pair. Comparing with the last entry is enough because the rows
        // are sorted by id.
        if (schema.m_foreignKeys.empty() || schema.m_foreignKeys.back().id != id) {
            TableForeignKey key;
            key.id = id;
            key.parentTable = textAt(row, 1);
            key.onUpdate = textAt(row, 4);
            key.onDelete = textAt(row, 5);
            key.match = textAt(row, 6);
            schema.m_foreignKeys.push_back(std::move(key));
        }
        schema.m_foreignKeys.back().from.append(textAt(row, 2));
        schema.m_foreignKeys.back().to.append(textAt(row, 3));
    }

    for (const SqlRow& row : query(QStringLiteral("SELECT name, sql FROM main.sqlite_master WHERE type = 'trigger' "
                                                  "AND tbl_name = ? COLLATE NOCASE ORDER BY rowid"),
                                   {table}))
        schema.m_triggers.push_back({textAt(row, 0), textAt(row, 1)});

    // SQLite makes the one key column of a rowid table the rowid's alias
    // when it is declared exactly INTEGER; otherwise (another type, or
    // "INTEGER PRIMARY KEY DESC" in the column definition) the key gets an
    // index of its own, listed with origin "pk".
    if (schema.hasRowid() && schema.m_kind != QLatin1String("virtual")) {
        // Points into m_columns, which no longer grows at this point, so the address stays valid.
        const TableColumn* key = nullptr;
        int keyColumns = 0;
        for (const TableColumn& column : schema.m_columns) {
            if (column.primaryKeyPosition <= 0) continue;
            ++keyColumns;
            key = &column;
        }
        // The count is tested first: with no key column `key` is still null, and with several it
        // holds just the last one. `id INTEGER PRIMARY KEY` passes both tests and becomes the
        // alias; `id INT PRIMARY KEY` fails the type comparison, and the index query is then
        // skipped.
        if (keyColumns == 1 && key->declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0 &&
            query(QStringLiteral("SELECT 1 FROM pragma_index_list(?, 'main') WHERE origin = 'pk'"), {table}).empty())
            schema.m_rowidAlias = key->name;
    }
    return schema;
}

const TableColumn* TableSchema::column(QStringView name) const {
    for (const TableColumn& column : m_columns) {
        // Both names go through the same tableKey folding, so they match under one rule. The
        // returned pointer refers into this object and is valid only while it lives unchanged.
        if (RowChangeCapture::tableKey(column.name) == RowChangeCapture::tableKey(name.toString())) return &column;
    }
    return nullptr;
}

QStringList TableSchema::primaryKey() const {
    std::vector<const TableColumn*> key;
    for (const TableColumn& column : m_columns) {
        if (column.primaryKeyPosition > 0) key.push_back(&column);
    }
    // Table order can differ from key order: columns a, b with PRIMARY KEY (b, a) have positions 2
    // and 1, and the result is b, a.
    std::sort(key.begin(), key.end(),
              [](const TableColumn* a, const TableColumn* b) { return a->primaryKeyPosition < b->primaryKeyPosition; });
    QStringList names;
    for (const TableColumn* column : key) names.append(column->name);
    return names;
}
