#pragma once

#include "application/actions/meta_action_sql.h"

#include <QString>

class DbExecutor;

// One SQL expression evaluated over a record's values, as the resource rules
// and the browser's default expressions use it.
class ResourceBookingExpression {
public:
    // Every column reference (the alias {t}, (t) or t in either case, a
    // point and a double-quoted name; a bare t only as a whole word)
    // becomes :name; then every :name outside quoted text and comments is
    // bound to the value of that name (null when absent). Runs
    // "SELECT <expression> AS v" and gives the first row's v, null without
    // a row. Quoted text is never changed. SQL errors reach the caller.
    static SqlValue evalExpr(DbExecutor& db, const QString& expression, const ActionContext& values);
    // The text with its column references turned into :name, quoted text
    // left as it is.
    static QString replaceColumnRefs(const QString& expression);
};
