/*
 * Keeps a stack of scopes per thread, linked through m_outer, and runs the innermost test on the
 * values given. Scopes must end in reverse order on the thread that opened them.
 */
#include "data/sqlite/sql_row_filter.h"

namespace {

thread_local SqlRowFilter::Scope* t_scope = nullptr;

}  // namespace

SqlRowFilter::Scope::Scope(QStringList columns, Test test)
    : m_columns(std::make_shared<const SqlColumns>(std::move(columns))), m_test(std::move(test)), m_outer(t_scope) {
    t_scope = this;
}

SqlRowFilter::Scope::~Scope() { t_scope = m_outer; }

bool SqlRowFilter::holds(std::vector<SqlValue> values) {
    const Scope* scope = t_scope;
    if (!scope || !scope->m_test) return false;
    // Missing trailing arguments become nulls and surplus ones are dropped.
    values.resize(static_cast<size_t>(scope->m_columns->size()));
    return scope->m_test(SqlRow(scope->m_columns, std::move(values)));
}
