/*
 * Turns record keys into labels, values into keys and dotted field paths into joins, reading names
 * and formulas from the entity metadata. resolveLabels() splits the work by the form of the label
 * path and is called again on the target entity when a path crosses a lookup. Key lists go through
 * the chunk helpers, whereas single values are read with LIMIT 1 statements, joined by
 * buildPathJoin() where the path has dots. Secret fields are masked on the label route. The
 * EntityRepo methods at the end forward to this code.
 */
#include "data/repositories/entity_repo_label_resolver.h"

#include "data/db/db_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/user_sql_forms.h"
#include "core/utils/secret_mask.h"
#include "data/sqlite/sql_quote.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

const QString kId = QStringLiteral("id");

QString q(const QString& name) { return quoteIdentifier(name); }

// Empty steps vanish: "customer..name" reads as customer and name, and "." gives no step at all.
QStringList segmentsOf(const QString& path) { return path.split(QLatin1Char('.'), Qt::SkipEmptyParts); }

// A label read from a secret field shows as the secret's mask, whoever asks.
SqlValue shownLabel(const EntityMeta& entity, const QString& name, const SqlValue& value) {
    // A null stays null, so an unset secret is not shown as if it held something.
    if (value.isNull() || !entity.isSecretField(name)) return value;
    return SqlValue(secretMask(value.toText()));
}

// IN never matches a NULL key, so such keys would just take up placeholders.
SqlArgs withoutNulls(const SqlArgs& keys) {
    SqlArgs kept;
    kept.reserve(keys.size());
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(kept), [](const SqlValue& v) { return !v.isNull(); });
    return kept;
}

// Calls run(sql, chunk) for each run of at most kMaxKeysPerStatement keys,
// the statement being head, the chunk's placeholders and tail.
template <typename Run>
void forEachChunk(const QString& head, const QString& tail, const SqlArgs& keys, Run run) {
    constexpr size_t kChunk = EntityRepoLabelResolver::kMaxKeysPerStatement;
    // An empty key list never enters the loop, so no statement with an empty IN () is built.
    for (size_t start = 0; start < keys.size(); start += kChunk) {
        const size_t end = std::min(keys.size(), start + kChunk);
        const SqlArgs chunk(keys.begin() + static_cast<std::ptrdiff_t>(start),
                            keys.begin() + static_cast<std::ptrdiff_t>(end));
        run(head + sqlInPlaceholders(static_cast<qsizetype>(chunk.size())) + tail, chunk);
    }
}

}  // namespace

// The type is mixed into the content's hash. Maps over this hash need equal values to have equal
// types: were integer 1 and real 1.0 to compare equal, they could still land in different buckets.
size_t SqlValueHash::operator()(const SqlValue& value) const {
    const auto tag = static_cast<size_t>(value.type());
    switch (value.type()) {
    case SqlValue::Type::Null: return tag;
    case SqlValue::Type::Integer: return std::hash<qint64>{}(*value.asInteger()) ^ tag;
    case SqlValue::Type::Real: return std::hash<double>{}(*value.asReal()) ^ tag;
    case SqlValue::Type::Text: return qHash(*value.asText()) ^ tag;
    case SqlValue::Type::Blob: return qHash(*value.asBlob()) ^ tag;
    }
    return tag;
}

EntityRepoLabelResolver::EntityRepoLabelResolver(DbExecutor& executor, const EntityRepo& repo)
    : m_executor(executor), m_repo(repo) {}

// " {t}.price * 2; " becomes "t.price * 2". The closing semicolon has to go because the text is
// embedded in a larger SELECT.
QString EntityRepoLabelResolver::normalizeBulkExprForAlias(const QString& expression) {
    QString text = expression.trimmed();
    if (text.endsWith(QLatin1Char(';'))) text = text.chopped(1).trimmed();
    return text.replace(QStringLiteral("{t}."), QStringLiteral("t."));
}

// For "customer.city.name" the record's own table is b0, the customer's table b1 joined on
// b0.customer, and the city's table b2 joined on b1.city; the result names alias b2 and field
// name. A path of one step has no joins and ends at b0.
std::optional<PathJoin> EntityRepoLabelResolver::buildPathJoin(const QString& entityKey, const QString& path) const {
    const QStringList segments = segmentsOf(path);
    if (segments.isEmpty()) return std::nullopt;
    const EntityMeta* current = &m_repo.meta(entityKey);
    QString previousAlias = QStringLiteral("b0");
    QStringList clauses;
    // Each step but the last must be a lookup; the last is taken as a field name without a check
    // against the metadata.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const LookupFieldMeta* lookup = current->lookupOf(segments[i]);
        if (!lookup) return std::nullopt;
        current = &m_repo.meta(lookup->lookupEntity);
        const QString alias = QStringLiteral("b") + QString::number(i + 1);
        // LEFT JOIN keeps the base row when a link is empty or points nowhere, so the final field
        // then reads as NULL.
        clauses.append(QStringLiteral("LEFT JOIN ") + q(current->tableName) + QLatin1Char(' ') + alias +
                       QStringLiteral(" ON ") + alias + QLatin1Char('.') + q(current->primaryKey) +
                       QStringLiteral(" = ") + previousAlias + QLatin1Char('.') + q(segments[i]));
        previousAlias = alias;
    }
    return PathJoin{QStringLiteral("b0"), clauses.join(QLatin1Char(' ')), previousAlias, segments.last()};
}

// Rows come chunk after chunk, and a key repeated in two chunks brings its row twice.
SqlRows EntityRepoLabelResolver::queryInChunks(const QString& head, const QString& tail, const SqlArgs& keys) {
    SqlRows all;
    forEachChunk(head, tail, keys, [&](const QString& sql, const SqlArgs& chunk) {
        SqlRows rows = m_executor.storedQuery(sql, chunk);
        if (all.empty()) {
            all = std::move(rows);
        } else {
            all.insert(all.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        }
    });
    return all;
}

// The table lives only for the visit; a visitor that needs it longer must copy it, as
// labelsOfAlternatives() does.
void EntityRepoLabelResolver::visitInChunks(const QString& head, const QString& tail, const SqlArgs& keys,
                                            const std::function<void(const SqlTable&)>& visit) {
    forEachChunk(head, tail, keys,
                 [&](const QString& sql, const SqlArgs& chunk) { visit(m_executor.storedQueryTable(sql, chunk)); });
}

// A key without a stored record gets no entry, so callers must be ready for a missing label.
SqlValueMap EntityRepoLabelResolver::resolveLabels(const QString& entityKey, const SqlArgs& keys,
                                                   const QString& labelPath) {
    const SqlArgs kept = withoutNulls(keys);
    if (kept.empty()) return {};
    const EntityMeta& entity = m_repo.meta(entityKey);
    // The bar is tested before the dot because an alternative may itself hold a dot, as in
    // "code|customer.name".
    if (labelPath.contains(QLatin1Char('|'))) return labelsOfAlternatives(entity, kept, labelPath);
    if (!labelPath.contains(QLatin1Char('.'))) return labelsOfName(entity, kept, labelPath);
    return labelsThroughLookup(entity, kept, labelPath);
}

// The map is keyed by the key as the table returns it, not as it was passed in, so a lookup must
// use a value of the stored type.
SqlValueMap EntityRepoLabelResolver::labelsOfName(const EntityMeta& entity, const SqlArgs& keys, const QString& name) {
    SqlArgs unique;
    unique.reserve(keys.size());
    std::unordered_map<SqlValue, bool, SqlValueHash> seen;
    seen.reserve(keys.size());
    for (const SqlValue& key : keys) {
        // emplace() reports true just for the first sight of a key, which keeps the order and
        // spares placeholders for repeats.
        if (seen.emplace(key, true).second) unique.push_back(key);
    }
    const auto formula = entity.formulas.constFind(name);
    // A formula field is computed from its expression over alias t; any other name is read as a
    // column.
    const QString labelExpr = formula != entity.formulas.constEnd()
                                  ? UserSqlForms::formulaValue(normalizeBulkExprForAlias(formula->selectExpr), QStringLiteral("t"))
                                  : QStringLiteral("t.") + q(name);
    const QString head = QStringLiteral("SELECT t.") + q(entity.primaryKey) + QStringLiteral(" AS id, ") + labelExpr +
                         QStringLiteral(" AS label\nFROM ") + q(entity.tableName) + QStringLiteral(" t\nWHERE t.") +
                         q(entity.primaryKey) + QStringLiteral(" IN (");
    // Each chunk's rows go straight into the map, never held as row objects.
    SqlValueMap labels;
    labels.reserve(unique.size());
    visitInChunks(head, QStringLiteral(")\n"), unique, [&](const SqlTable& rows) {
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (rows.type(r, 0) == SqlValue::Type::Null) continue;
            labels.insert_or_assign(rows.value(r, 0), shownLabel(entity, name, rows.value(r, 1)));
        }
    });
    return labels;
}

// Works in two reads: "customer.name" for order 10 first finds its link 7, then asks the customer
// entity for the name of 7 and files it under 10.
SqlValueMap EntityRepoLabelResolver::labelsThroughLookup(const EntityMeta& entity, const SqlArgs& keys,
                                                         const QString& path) {
    const QStringList segments = path.split(QLatin1Char('.'));
    // This route handles exactly one lookup step; a longer path, or one with an empty step such as
    // "a..b", has a different count and gives no labels.
    if (segments.size() != 2) return {};
    const LookupFieldMeta* lookup = entity.lookupOf(segments[0]);
    if (!lookup) return {};
    const QString head = QStringLiteral("SELECT ") + q(entity.primaryKey) + QStringLiteral(" AS id, ") +
                         q(segments[0]) + QStringLiteral(" AS fk\nFROM ") + q(entity.tableName) +
                         QStringLiteral("\nWHERE ") + q(entity.primaryKey) + QStringLiteral(" IN (");
    const SqlRows rows = queryInChunks(head, QStringLiteral(")\n"), keys);
    SqlArgs foreignKeys;
    foreignKeys.reserve(rows.size());
    for (const SqlRow& row : rows) {
        if (!row.at(1).isNull()) foreignKeys.push_back(row.at(1));
    }
    if (foreignKeys.empty()) return {};
    // The label is resolved as the target entity's own, so its formulas and secret fields apply.
    // segments[1] holds no dot or bar, so the recursion ends in labelsOfName().
    const SqlValueMap targetLabels = resolveLabels(lookup->lookupEntity, foreignKeys, segments[1]);
    SqlValueMap labels;
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.at(0);
        const SqlValue& fk = row.at(1);
        if (id.isNull() || fk.isNull()) continue;
        const auto label = targetLabels.find(fk);
        // A link to a missing record yields an entry with a null label, while a record without a
        // link was skipped above and has no entry.
        labels[id] = label == targetLabels.end() ? SqlValue() : label->second;
    }
    return labels;
}

// "code|customer.name" on a record with code A12 and customer North gives "A12 North": all parts
// are read and the non-empty ones joined in path order, rather than the first that has a value.
SqlValueMap EntityRepoLabelResolver::labelsOfAlternatives(const EntityMeta& entity, const SqlArgs& keys,
                                                          const QString& path) {
    QStringList alternatives;
    for (const QString& part : path.split(QLatin1Char('|'))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) alternatives.append(trimmed);
    }
    if (alternatives.isEmpty()) return {};

    // The primary key is always at place 0, which the row loop below reads as the record's key.
    QStringList columns{entity.primaryKey};
    const auto addColumn = [&columns](const QString& name) {
        // A name used twice, or the key itself as an alternative, shares one place, so an index
        // found by name is unambiguous.
        if (!columns.contains(name)) columns.append(name);
    };
    for (const QString& alt : alternatives) {
        if (!alt.contains(QLatin1Char('.'))) addColumn(alt);
    }
    for (const QString& alt : alternatives) {
        const QStringList segments = alt.split(QLatin1Char('.'));
        if (segments.size() >= 2) addColumn(segments[0]);
    }
    QStringList selects;
    for (const QString& column : columns) {
        const auto formula = entity.formulas.constFind(column);
        const QString expr = formula != entity.formulas.constEnd()
                                 ? UserSqlForms::formulaValue(normalizeBulkExprForAlias(formula->selectExpr), QStringLiteral("t"))
                                 : QStringLiteral("t.") + q(column);
        selects.append(expr + QStringLiteral(" AS ") + q(column));
    }
    const QString head = QStringLiteral("SELECT ") + selects.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ") +
                         q(entity.tableName) + QStringLiteral(" t\nWHERE t.") + q(entity.primaryKey) +
                         QStringLiteral(" IN (");
    // The rows stay in their chunks' compact tables; each column is read by
    // its place in the select list.
    std::vector<SqlTable> chunks;
    visitInChunks(head, QStringLiteral(")\n"), keys, [&](const SqlTable& rows) {
        if (!rows.empty()) chunks.push_back(rows);
    });
    if (chunks.empty()) return {};
    const auto columnOf = [&columns](const QString& name) { return int(columns.indexOf(name)); };
    const auto forEachRow = [&chunks](const auto& visit) {
        for (const SqlTable& rows : chunks)
            for (qsizetype r = 0; r < rows.size(); ++r) visit(rows, r);
    };

    // Per dotted alternative: the column of its first step and the labels
    // of the keys found there.
    struct Dotted {
        int column;
        SqlValueMap labels;
    };
    // Keyed by place in the alternatives, so the row loop can put the parts together in path
    // order.
    QHash<qsizetype, Dotted> dotted;
    for (qsizetype i = 0; i < alternatives.size(); ++i) {
        const QStringList segments = alternatives[i].split(QLatin1Char('.'));
        if (segments.size() < 2) continue;
        const LookupFieldMeta* lookup = entity.lookupOf(segments[0]);
        // Without an entry in dotted this alternative adds no text, but the others still count.
        if (!lookup) continue;
        const int column = columnOf(segments[0]);
        SqlArgs foreignKeys;
        forEachRow([&](const SqlTable& rows, qsizetype r) {
            if (rows.type(r, column) != SqlValue::Type::Null) foreignKeys.push_back(rows.value(r, column));
        });
        if (foreignKeys.empty()) continue;
        // Everything after the first step is resolved on the target: "customer.city.name" passes
        // "city.name" on, which crosses one more lookup there.
        dotted.insert(i, Dotted{column, resolveLabels(lookup->lookupEntity, foreignKeys,
                                                      segments.mid(1).join(QLatin1Char('.')))});
    }

    // -1 marks a dotted alternative; place 0 is valid and means the primary key.
    std::vector<int> plainColumns(size_t(alternatives.size()), -1);
    for (qsizetype i = 0; i < alternatives.size(); ++i) {
        if (!alternatives[i].contains(QLatin1Char('.'))) plainColumns[size_t(i)] = columnOf(alternatives[i]);
    }
    SqlValueMap labels;
    forEachRow([&](const SqlTable& rows, qsizetype r) {
        if (rows.type(r, 0) == SqlValue::Type::Null) return;
        QStringList texts;
        for (qsizetype i = 0; i < alternatives.size(); ++i) {
            SqlValue value;
            if (plainColumns[size_t(i)] >= 0) {
                // Plain fields are masked here, since dotted ones were already masked by the
                // nested resolveLabels().
                value = shownLabel(entity, alternatives[i], rows.value(r, plainColumns[size_t(i)]));
            } else if (const auto step = dotted.constFind(i); step != dotted.constEnd()) {
                if (rows.type(r, step->column) != SqlValue::Type::Null) {
                    const auto label = step->labels.find(rows.value(r, step->column));
                    if (label != step->labels.end()) value = label->second;
                }
            }
            const QString text = value.toText().trimmed();
            if (!text.isEmpty()) texts.append(text);
        }
        // A record whose parts are all blank still gets an entry, with an empty label. Keys are
        // not made distinct before the read, so a repeated row replaces its earlier entry.
        labels.insert_or_assign(rows.value(r, 0), texts.join(QLatin1Char(' ')));
    });
    return labels;
}

// The comparison goes into the text as it stands and must be an operator chosen in code; the value
// is left as the single placeholder.
std::optional<QString> EntityRepoLabelResolver::idsByPathSql(const EntityMeta& entity, const QString& path,
                                                             const QString& comparison) const {
    if (!path.contains(QLatin1Char('.'))) {
        return QStringLiteral("SELECT ") + q(entity.primaryKey) + QStringLiteral(" AS id\nFROM ") +
               q(entity.tableName) + QStringLiteral("\nWHERE ") + q(path) + QLatin1Char(' ') + comparison +
               QStringLiteral(" ?\n");
    }
    const auto join = buildPathJoin(entity.entityKey, path);
    if (!join) return std::nullopt;
    return QStringLiteral("SELECT b0.") + q(entity.primaryKey) + QStringLiteral(" AS id\nFROM ") + q(entity.tableName) +
           QLatin1Char(' ') + join->baseAlias + QLatin1Char('\n') + join->joinClauses + QStringLiteral("\nWHERE ") +
           join->lastAlias + QLatin1Char('.') + q(join->lastField) + QLatin1Char(' ') + comparison +
           QStringLiteral(" ?\n");
}

// A path that cannot be joined and a value found in no record both give an empty list.
SqlArgs EntityRepoLabelResolver::resolveIdsByPath(const QString& entityKey, const QString& fieldPath,
                                                  const SqlValue& value) {
    if (value.isNull()) return {};
    const auto sql = idsByPathSql(m_repo.meta(entityKey), fieldPath, QStringLiteral("="));
    if (!sql) return {};
    SqlArgs ids;
    for (const SqlRow& row : m_executor.storedQuery(*sql, {value})) ids.push_back(row.at(0));
    return ids;
}

// The ids are a union: those of the first path come first, and an id found again by a later path
// is left out. With like, any wildcards must already be in the value, which is bound unchanged.
SqlArgs EntityRepoLabelResolver::resolveIdsByAnyPath(const QString& entityKey, const QStringList& paths, bool like,
                                                     const SqlValue& value) {
    QStringList kept;
    for (const QString& path : paths) {
        if (!path.trimmed().isEmpty()) kept.append(path.trimmed());
    }
    if (kept.isEmpty()) return {};
    const EntityMeta& entity = m_repo.meta(entityKey);
    const QString comparison = like ? QStringLiteral("LIKE") : QStringLiteral("=");
    SqlArgs ids;
    std::unordered_map<SqlValue, bool, SqlValueHash> seen;
    for (const QString& path : kept) {
        const auto sql = idsByPathSql(entity, path, comparison);
        if (!sql) continue;
        for (const SqlRow& row : m_executor.storedQuery(*sql, {value})) {
            const SqlValue& id = row.at(0);
            if (!id.isNull() && seen.emplace(id, true).second) ids.push_back(id);
        }
    }
    return ids;
}

// The alias in as is written unquoted, so it must be a plain identifier, and keyColumn must belong
// to the base table b0.
QString EntityRepoLabelResolver::valueByJoinSql(const EntityMeta& entity, const PathJoin& join, const QString& as,
                                                const QString& keyColumn) {
    return QStringLiteral("SELECT ") + join.lastAlias + QLatin1Char('.') + q(join.lastField) + QStringLiteral(" AS ") +
           as + QStringLiteral("\nFROM ") + q(entity.tableName) + QLatin1Char(' ') + join.baseAlias +
           QLatin1Char('\n') + join.joinClauses + QStringLiteral("\nWHERE b0.") + q(keyColumn) +
           QStringLiteral(" = ?\nLIMIT 1\n");
}

// A missing row and a stored NULL both come back as null.
SqlValue EntityRepoLabelResolver::firstValue(const QString& sql, const SqlValue& key, const QString& column) {
    const SqlRows rows = m_executor.storedQuery(sql, {key});
    return rows.empty() ? SqlValue() : rows.front().value(column);
}

// Rows are matched on the resolver's bPkField rather than the entity's primary key. With a dotted
// aFieldInB the value is read through joins from the same base row; an unusable path gives null.
SqlValue EntityRepoLabelResolver::resolveBToA(const BToAResolver& resolver, const SqlValue& key) {
    const EntityMeta& entity = m_repo.meta(resolver.bEntity);
    if (!resolver.aFieldInB.contains(QLatin1Char('.'))) {
        return firstValue(QStringLiteral("SELECT ") + q(resolver.aFieldInB) + QStringLiteral(" AS a\nFROM ") +
                              q(entity.tableName) + QStringLiteral("\nWHERE ") + q(resolver.bPkField) +
                              QStringLiteral(" = ?\nLIMIT 1\n"),
                          key, QStringLiteral("a"));
    }
    const auto join = buildPathJoin(resolver.bEntity, resolver.aFieldInB);
    if (!join) return {};
    return firstValue(valueByJoinSql(entity, *join, QStringLiteral("a"), resolver.bPkField), key, QStringLiteral("a"));
}

// The value comes back as stored, since masking belongs to the label methods. An unusable path
// gives null without a query.
SqlValue EntityRepoLabelResolver::getFieldValue(const QString& entityKey, const SqlValue& key,
                                                const QString& fieldPath) {
    const std::optional<QString> sql = getFieldValueSql(entityKey, fieldPath);
    return sql ? getFieldValueWith(*sql, key) : SqlValue();
}

// The text depends on entity and path alone, so a caller reading one field of many records can
// build it once and run getFieldValueWith() per key.
std::optional<QString> EntityRepoLabelResolver::getFieldValueSql(const QString& entityKey,
                                                                 const QString& fieldPath) const {
    const EntityMeta& entity = m_repo.meta(entityKey);
    if (fieldPath.contains(QLatin1Char('.'))) {
        const auto join = buildPathJoin(entityKey, fieldPath);
        if (!join) return std::nullopt;
        return valueByJoinSql(entity, *join, QStringLiteral("v"), entity.primaryKey);
    }
    return QStringLiteral("SELECT ") + q(fieldPath) + QStringLiteral(" AS v FROM ") + q(entity.tableName) +
           QStringLiteral(" WHERE ") + q(entity.primaryKey) + QStringLiteral(" = ? LIMIT 1");
}

// The statement must hold one placeholder for the key, as the texts of getFieldValueSql() do;
// reading by position makes the column alias irrelevant.
SqlValue EntityRepoLabelResolver::getFieldValueWith(const QString& sql, const SqlValue& key) {
    // The statement reads one column.
    const SqlRows rows = m_executor.storedQuery(sql, {key});
    return rows.empty() ? SqlValue() : rows.front().at(0);
}

// Also takes a single name: buildPathJoin() then gives no joins and the field is read from b0.
SqlValue EntityRepoLabelResolver::resolveFieldByPath(const QString& entityKey, const SqlValue& key,
                                                     const QString& path) {
    const EntityMeta& entity = m_repo.meta(entityKey);
    const auto join = buildPathJoin(entityKey, path);
    if (!join) return {};
    return firstValue(valueByJoinSql(entity, *join, QStringLiteral("v"), entity.primaryKey), key, QStringLiteral("v"));
}

// The resolver holds just two references and no state between calls, so one is made per call here
// and in the methods below, and nothing is cached.
SqlValueMap EntityRepo::resolveLabels(const QString& entityKey, const SqlArgs& keys, const QString& labelPath) {
    return EntityRepoLabelResolver(m_executor, *this).resolveLabels(entityKey, keys, labelPath);
}

SqlArgs EntityRepo::resolveIdsByPath(const QString& entityKey, const QString& fieldPath, const SqlValue& value) {
    return EntityRepoLabelResolver(m_executor, *this).resolveIdsByPath(entityKey, fieldPath, value);
}

SqlArgs EntityRepo::resolveIdsByAnyPath(const QString& entityKey, const QStringList& paths, bool like,
                                        const SqlValue& value) {
    return EntityRepoLabelResolver(m_executor, *this).resolveIdsByAnyPath(entityKey, paths, like, value);
}

SqlValue EntityRepo::resolveBToA(const BToAResolver& resolver, const SqlValue& key) {
    return EntityRepoLabelResolver(m_executor, *this).resolveBToA(resolver, key);
}

SqlValue EntityRepo::getFieldValue(const QString& entityKey, const SqlValue& key, const QString& fieldPath) {
    return EntityRepoLabelResolver(m_executor, *this).getFieldValue(entityKey, key, fieldPath);
}

std::optional<QString> EntityRepo::getFieldValueSql(const QString& entityKey, const QString& fieldPath) {
    return EntityRepoLabelResolver(m_executor, *this).getFieldValueSql(entityKey, fieldPath);
}

SqlValue EntityRepo::getFieldValueWith(const QString& sql, const SqlValue& key) {
    return EntityRepoLabelResolver(m_executor, *this).getFieldValueWith(sql, key);
}

SqlValue EntityRepo::resolveFieldByPath(const QString& entityKey, const SqlValue& key, const QString& path) {
    return EntityRepoLabelResolver(m_executor, *this).resolveFieldByPath(entityKey, key, path);
}

std::optional<PathJoin> EntityRepo::buildPathJoin(const QString& entityKey, const QString& path) {
    return EntityRepoLabelResolver(m_executor, *this).buildPathJoin(entityKey, path);
}

QString EntityRepo::normalizeBulkExprForAlias(const QString& expression) {
    return EntityRepoLabelResolver::normalizeBulkExprForAlias(expression);
}
