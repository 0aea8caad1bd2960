/*
 * Compiles one filter into an SQL condition whose operands travel separately as bound arguments.
 * compileFilterWithColumn() picks the form by operator and appends to params as it writes each
 * placeholder, so the caller must join the texts in the order it compiled them. List operators go
 * to compileList(). Operands are converted by bindValue(), except long lists, which are bound as
 * one JSON text.
 */
#include "data/repositories/entity_repo_condition_compiler.h"

#include "core/errors/app_exception.h"

#include <limits>

namespace {

// A filter without a value binds NULL, so the placeholder count still matches.
SqlValue operand(const FilterSpec& filter) {
    return filter.value ? EntityRepoConditionCompiler::bindValue(*filter.value) : SqlValue();
}

QString compileList(const QString& expr, const FilterSpec& filter, SqlArgs& params, bool negated) {
    if (!filter.value || !filter.value->is_array()) {
        throw ArgumentError(
            QStringLiteral("%1 needs a list value for field %2").arg(storedName(filter.op), filter.field));
    }
    const MetaJson::Json& list = *filter.value;
    // No value is in an empty list, so IN is false for every row and NOT IN is true.
    if (list.empty()) return negated ? QStringLiteral("1=1") : QStringLiteral("1=0");
    const QString in = negated ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN (");
    if (list.size() > EntityRepoConditionCompiler::kMaxInlineListValues) {
        // A list of 501 values takes one placeholder rather than 501; json_each reads true and
        // false as 1 and 0, just as bindValue() binds them.
        params.push_back(MetaJson::encode(list));
        return expr + in + QStringLiteral("SELECT value FROM json_each(?))");
    }
    QString sql = expr + in;
    sql.reserve(sql.size() + static_cast<qsizetype>(list.size()) * 2 + 1);
    bool first = true;
    for (const auto& element : list) {
        if (!first) sql += QLatin1Char(',');
        first = false;
        sql += QLatin1Char('?');
        params.push_back(EntityRepoConditionCompiler::bindValue(element));
    }
    return sql + QLatin1Char(')');
}

}  // namespace

SqlValue EntityRepoConditionCompiler::bindValue(const MetaJson::Json& value) {
    using Json = MetaJson::Json;
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return {};
    case Json::value_t::boolean: return SqlValue(value.get<bool>());
    case Json::value_t::number_integer: return SqlValue(static_cast<qint64>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        // 9223372036854775807 still binds as an integer; 9223372036854775808 no longer fits and
        // binds as a double, which may round larger values.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return SqlValue(static_cast<qint64>(n));
        return SqlValue(static_cast<double>(n));
    }
    case Json::value_t::number_float: return SqlValue(value.get<double>());
    case Json::value_t::string: return SqlValue(MetaJson::fromUtf8(value.get<std::string>()));
    default: return SqlValue(MetaJson::encode(value));
    }
}

QString EntityRepoConditionCompiler::compileFilterWithColumn(const QString& expr, const FilterSpec& filter,
                                                             SqlArgs& params) {
    const auto binary = [&](const char* op) {
        params.push_back(operand(filter));
        return expr + QLatin1String(op);
    };
    switch (filter.op) {
    case FilterOp::Eq: return binary(" = ?");
    case FilterOp::Ne:
        // NULL <> 5 is NULL, not true, so the IS NULL half is what keeps records without a value
        // in the result. One argument is enough, as expr is repeated but the placeholder is not.
        params.push_back(operand(filter));
        return QStringLiteral("(") + expr + QStringLiteral(" <> ? OR ") + expr + QStringLiteral(" IS NULL)");
    case FilterOp::Lt: return binary(" < ?");
    case FilterOp::Lte: return binary(" <= ?");
    case FilterOp::Gt: return binary(" > ?");
    case FilterOp::Gte: return binary(" >= ?");
    case FilterOp::Like: return binary(" LIKE ?");
    case FilterOp::InList: return compileList(expr, filter, params, false);
    case FilterOp::NotInList: return compileList(expr, filter, params, true);
    case FilterOp::IsNull: return expr + QStringLiteral(" IS NULL");
    case FilterOp::IsNotNull: return expr + QStringLiteral(" IS NOT NULL");
    }
    Q_UNREACHABLE();
    return {};
}
