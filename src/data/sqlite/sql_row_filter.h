#pragma once

#include "data/sqlite/sql_row.h"

#include <QStringList>

#include <functional>
#include <memory>

// The test behind the SQL function rowfilter(x, ...), for a condition that
// SQL cannot express (a value as the user's language shows it). A statement
// run on a thread while a Scope is alive there calls the scope's test with
// the arguments as one row under the scope's column names, and keeps the row
// when it holds. Without a scope on the thread rowfilter gives 0.
class SqlRowFilter {
public:
    using Test = std::function<bool(const SqlRow&)>;

    class Scope {
    public:
        Scope(QStringList columns, Test test);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        friend class SqlRowFilter;
        std::shared_ptr<const SqlColumns> m_columns;
        Test m_test;
        Scope* m_outer;
    };

    // The test of the innermost scope of this thread over `values`; false
    // without a scope.
    static bool holds(std::vector<SqlValue> values);
};
