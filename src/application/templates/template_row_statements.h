#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SqliteStatement;
struct sqlite3;
struct sqlite3_stmt;

// The statements that write rows of a template package into one table, one
// per column set, each prepared the first time its set is seen and finalized
// with this object. Values are bound straight from the package's JSON.
class TemplateRowStatements {
public:
    using Json = nlohmann::ordered_json;
    // Gives the statement's text for the column names, in the row's order.
    using Builder = std::function<QString(const QStringList& columns)>;

    explicit TemplateRowStatements(sqlite3* handle);
    ~TemplateRowStatements();
    TemplateRowStatements(const TemplateRowStatements&) = delete;
    TemplateRowStatements& operator=(const TemplateRowStatements&) = delete;

    // Runs the statement of `columns` once with `values` bound in the same
    // order. Throws ArgumentError for a value no column takes as it stands
    // (an object or an array) and SqliteException when SQLite refuses.
    void run(const std::vector<const std::string*>& columns, const std::vector<const Json*>& values,
             const Builder& build);

    // Binds one value: null, a boolean as 0 or 1, a number or text. Numbers
    // beyond a 64-bit integer are bound as reals. Returns false, binding
    // nothing, for an object or an array.
    static bool bindValue(sqlite3_stmt* stmt, int index, const Json& value);

private:
    sqlite3* m_handle;
    std::string m_key;
    std::map<std::string, std::unique_ptr<SqliteStatement>> m_byColumns;
};
