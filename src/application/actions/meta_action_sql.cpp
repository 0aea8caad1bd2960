/*
 * Turns stored action SQL into statements with "?" placeholders, and works out from a statement's
 * text which entity it writes. Preparation has a fixed order: substitutions that produce :name
 * come first, then one tokenizer pass swaps each :name for "?" and records the names in order, and
 * last those names are looked up in the context. Recognition matches the head of a statement with
 * a pattern, finds the condition and maps the table name to a registry entity; a shape it does not
 * know gives no target. No SQL runs here, and only compiled patterns are kept between calls.
 */
#include "application/actions/meta_action_sql.h"

#include "data/sqlite/row_change_capture.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_tokenizer.h"
#include "domain/meta/entity_meta.h"

#include <QRegularExpression>

namespace {

// A digit does not start a name, so ":30" in a statement stays as text.
bool isParamStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }

// The first entity of the registry (key order) stored in `tableName`;
// SQLite compares table names without regard to case.
std::optional<QString> entityForTable(const QMap<QString, EntityMeta>& registry, const QString& tableName) {
    for (auto it = registry.constBegin(); it != registry.constEnd(); ++it)
        if (RowChangeCapture::tableKey(it->tableName) == RowChangeCapture::tableKey(tableName)) return it.key();
    return std::nullopt;
}

// One SQL name as the patterns below capture it: "quoted", [bracketed],
// `backticked` or bare.
QString namePattern() {
    // The whole name is exactly one capture group and the groups inside it do not capture. The
    // callers below count on that: the table is capture 1 of the UPDATE pattern and the column
    // capture 2, so a further capturing group here would shift their numbers.
    return QStringLiteral(R"re(("(?:[^"]|"")*"|\[[^\]]*\]|`(?:[^`]|``)*`|[A-Za-z_][A-Za-z0-9_$]*))re");
}

// The name a captured SQL name stands for, without its quotes.
QString unquotedName(const QString& name) {
    // The length check keeps the slices from getting a negative size. Doubled quotes inside
    // collapse to one, so "a""b" gives a"b; the bracketed form has no such escape.
    if (name.size() >= 2) {
        const QChar first = name.front();
        if (first == u'"') return name.sliced(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        if (first == u'`') return name.sliced(1, name.size() - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
        if (first == u'[') return name.sliced(1, name.size() - 2);
    }
    return name;
}

}  // namespace

ActionContext actionContextOf(const SqlRow& row) {
    ActionContext out;
    for (int i = 0; i < row.size(); ++i) out.insert(row.keys().at(i), row.at(i));
    return out;
}

QString MetaActionSql::trimStatement(const QString& text) {
    QString out = text.trimmed();
    // Only one semicolon goes: "x ; " becomes "x", while "x;;" keeps one.
    if (out.endsWith(QLatin1Char(';'))) out = out.chopped(1).trimmed();
    return out;
}

QString MetaActionSql::replaceTableRefs(const QString& sql) {
    // A quoted name reads "" as one quote, as SQL does.
    static const QRegularExpression ref(QStringLiteral(R"re(\{t\}\."((?:[^"]|"")*)")re"));
    QString out;
    qsizetype copied = 0;
    // The matches are taken from the original text, so a replacement is not scanned again.
    // `copied` marks the end of the last match, and each round first adds the untouched text
    // between the two.
    for (auto it = ref.globalMatch(sql); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(sql).sliced(copied, match.capturedStart(0) - copied);
        out += QLatin1Char(':') + match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        copied = match.capturedEnd(0);
    }
    // A match is at least six characters long, so its end cannot be zero: zero here means there
    // was no match.
    if (copied == 0) return sql;
    out += QStringView(sql).sliced(copied);
    return out;
}

// For example, a = :x OR b = ':y' OR c = :x becomes a = ? OR b = ':y' OR c = ? with the names x,
// x. A repeated name is listed once for each placeholder, because the values are bound by
// position.
NamedActionSql MetaActionSql::parameterize(const QString& text) {
    NamedActionSql out;
    out.sql.reserve(text.size());
    // Quoted literals, names and comments are copied as they are: a ":word"
    // inside them is part of the text, not a parameter.
    SqlTokenizer tokens(text);
    while (const auto token = tokens.next()) {
        const QStringView piece = tokens.text(*token);
        // The name has to follow the colon directly. The length test comes before the character is
        // read, so a colon at the very end of the text is copied like other symbols.
        if (token->kind == SqlTokenKind::symbol && piece == u':' && tokens.position() < text.size() &&
            isParamStart(text.at(tokens.position()))) {
            // A letter or "_" always starts a word.
            const auto name = tokens.next();
            out.sql += QLatin1Char('?');
            out.names.append(tokens.text(*name).toString());
            continue;
        }
        out.sql += piece;
    }
    return out;
}

SqlArgs MetaActionSql::argsFor(const QStringList& names, const ActionContext& context) {
    SqlArgs args;
    args.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        const auto it = context.constFind(name);
        // A missing name still pushes a value; skipping it would shift every later value to the
        // wrong placeholder.
        args.push_back(it == context.constEnd() ? SqlValue() : *it);
    }
    return args;
}

PreparedActionSql MetaActionSql::bindNamed(const QString& sql, const ActionContext& context) {
    // The table references go first because their rewrite yields :name, which parameterize then
    // has to turn into a placeholder.
    const NamedActionSql named = parameterize(replaceTableRefs(sql));
    return {named.sql, argsFor(named.names, context)};
}

PreparedActionSql MetaActionSql::prepareSql(const QString& sql, const ActionContext& context) {
    QString text = sql;
    const auto created = context.constFind(QStringLiteral("_created_id"));
    // Without a created id the call stays in the text and SQLite answers it. The swap has to come
    // before bindNamed, since what it puts in is itself a named parameter.
    if (created != context.constEnd() && !created->isNull()) {
        static const QRegularExpression lastId(QStringLiteral(R"(\blast_insert_rowid\s*\(\s*\))"),
                                               QRegularExpression::CaseInsensitiveOption);
        text.replace(lastId, QStringLiteral(":_created_id"));
    }
    return bindNamed(text, context);
}

std::optional<qsizetype> MetaActionSql::findTopLevelWhere(const QString& sql, qsizetype start) {
    // A start outside the text is moved to its nearest end instead of failing.
    SqlTokenizer tokens(sql, std::clamp<qsizetype>(start, 0, sql.size()));
    int depth = 0;
    while (const auto token = tokens.next()) {
        if (token->kind == SqlTokenKind::symbol && sql.at(token->start) == u'(') {
            ++depth;
        } else if (token->kind == SqlTokenKind::symbol && sql.at(token->start) == u')') {
            // An unmatched ")" leaves the depth at zero, so a WHERE after it is still found. In
            // SET a = (SELECT b FROM c WHERE d) WHERE e the first WHERE is at depth one and the
            // second is returned.
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && token->kind == SqlTokenKind::word &&
                   isSqlKeyword(tokens.text(*token), QLatin1StringView("WHERE"))) {
            return token->start;
        }
    }
    return std::nullopt;
}

std::optional<ActionSqlTarget> MetaActionSql::inferTargetFromSql(const QString& sql,
                                                                 const QMap<QString, EntityMeta>& registry) {
    static const QRegularExpression prefix(QStringLiteral(R"re(^\s*UPDATE\s+)re") + namePattern() +
                                               QStringLiteral(R"re(\s+SET\s+)re") + namePattern() +
                                               QStringLiteral(R"re(\s*=)re"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = prefix.match(sql);
    if (!match.hasMatch()) return std::nullopt;
    // The search starts after the first "=", so a WHERE in a subquery of the assigned value is
    // passed over by its depth. An UPDATE without its own WHERE gives no target.
    const auto where = findTopLevelWhere(sql, match.capturedEnd(0));
    if (!where) return std::nullopt;
    const auto entityKey = entityForTable(registry, unquotedName(match.captured(1)));
    if (!entityKey) return std::nullopt;
    // The 5 skips the letters of WHERE. UPDATE "t" SET "a" = 1 WHERE id = 5; yields the field a
    // and the condition id = 5.
    return ActionSqlTarget{*entityKey, unquotedName(match.captured(2)), trimStatement(sql.mid(*where + 5))};
}

std::optional<ActionSqlDeleteTarget> MetaActionSql::inferDeleteFromSql(const QString& sql,
                                                                       const QMap<QString, EntityMeta>& registry) {
    // WHERE must follow the table name directly, so it is the statement's own and no depth count
    // is needed. The dot also matches line breaks, which keeps a condition of several lines whole.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\s*DELETE\s+FROM\s+)re") + namePattern() + QStringLiteral(R"re(\s+WHERE\s+(.+)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(sql);
    if (!match.hasMatch()) return std::nullopt;
    const auto entityKey = entityForTable(registry, unquotedName(match.captured(1)));
    if (!entityKey) return std::nullopt;
    return ActionSqlDeleteTarget{*entityKey, trimStatement(match.captured(2))};
}

std::optional<ActionSqlInsertTarget> MetaActionSql::inferInsertFromSql(const QString& sql,
                                                                       const QMap<QString, EntityMeta>& registry) {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\s*(?:(REPLACE)|INSERT(?:\s+OR\s+(\w+))?)\s+INTO\s+)re") + namePattern(),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(sql);
    if (!match.hasMatch()) return std::nullopt;
    const auto entityKey = entityForTable(registry, unquotedName(match.captured(3)));
    if (!entityKey) return std::nullopt;
    // Capture 1 is set for REPLACE INTO and capture 2 holds the word after OR. A group that took
    // no part reads as empty text, so a plain INSERT and INSERT OR IGNORE both give false.
    const bool replaces =
        !match.captured(1).isEmpty() || match.captured(2).compare(QLatin1String("REPLACE"), Qt::CaseInsensitive) == 0;
    return ActionSqlInsertTarget{*entityKey, replaces};
}

bool MetaActionSql::isOneStatement(const QString& sql) {
    SqlTokenizer tokens(sql);
    // The tokenizer decides what is a semicolon, so one inside a quoted literal does not end the
    // statement.
    while (const auto token = tokens.next())
        if (token->kind == SqlTokenKind::symbol && sql.at(token->start) == u';')
            return isBlankSql(QStringView(sql).sliced(token->end()));
    return true;
}

PreparedActionSql MetaActionSql::restrictUpdateToIds(const PreparedActionSql& prepared, const QString& primaryKey,
                                                     const QList<SqlValue>& ids) {
    // No ids means no rows to touch, so the result is an empty statement and not one with an empty
    // list.
    if (ids.isEmpty()) return {};
    const QString text = trimStatement(prepared.sql);
    QStringList marks;
    for (qsizetype i = 0; i < ids.size(); ++i) marks.append(QStringLiteral("?"));
    const QString inList =
        quoteIdentifier(primaryKey) + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    PreparedActionSql out;
    // The line break before ")" keeps a trailing line comment from hiding it.
    if (const auto where = findTopLevelWhere(text, 0))
        out.sql =
            text.left(*where) + QStringLiteral("WHERE (") + text.mid(*where + 5) + QStringLiteral("\n) AND ") + inList;
    else
        out.sql = text + QStringLiteral(" WHERE ") + inList;
    out.args = prepared.args;
    // The ids go last because their placeholders stand last in the text.
    for (const SqlValue& id : ids) out.args.push_back(id);
    return out;
}

QString MetaActionSql::normalizeInsertExpr(const QString& expr) { return replaceRepeatTokens(replaceTableRefs(expr)); }

QString MetaActionSql::replaceRepeatTokens(const QString& expr) {
    // The word boundaries leave longer names alone: N + 1 becomes n + 1, while Name stays as it
    // is.
    static const QRegularExpression wordN(QStringLiteral(R"(\bN\b)"));
    QString out = expr;
    out.replace(QStringLiteral("{i}"), QStringLiteral("i"));
    out.replace(QStringLiteral("{n}"), QStringLiteral("n"));
    out.replace(QStringLiteral("{N}"), QStringLiteral("n"));
    out.replace(wordN, QStringLiteral("n"));
    return out;
}
