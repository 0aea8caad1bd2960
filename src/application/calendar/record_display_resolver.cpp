/*
 * Turns the stored values of records into display texts, following lookups to the labels of the
 * records they point to. A path names a field, or goes through lookups with dots, and a label may
 * join several paths with "|". resolveFields handles one row and queries as it goes, while
 * resolveRows and resolveTable plan the paths once, prefetch the looked-up columns in chunks into
 * a shared cache, and then build the texts from it. Both ways meet in resolveLabel and
 * columnValue, which asks the cache first and the database second.
 */
#include "application/calendar/record_display_resolver.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"
#include "data/db/db_executor.h"
#include "data/repositories/entity_repo_label_resolver.h"
#include "data/sqlite/sql_quote.h"
#include "domain/meta/safe_identifier.h"

#include <QHash>
#include <QSet>

#include <unordered_set>

// Column values read for many records at once: (entity, column) to the
// values by primary key; a key read without a record maps to none.
class RecordColumnCache {
public:
    // The separator character keeps pairs apart that would otherwise join to the same key, such as
    // "ab" with "c" and "a" with "bc". An unknown pair gets an empty map. The reference should not
    // be used after a call for another pair, since inserting into a QHash may move its values.
    SqlValueMap& of(const QString& entityKey, const QString& column) {
        return m_values[entityKey + QChar(0x1f) + column];
    }
    // Unlike of(), this adds nothing: null means that the pair was never prefetched.
    const SqlValueMap* find(const QString& entityKey, const QString& column) const {
        const auto it = m_values.constFind(entityKey + QChar(0x1f) + column);
        return it == m_values.cend() ? nullptr : &*it;
    }

private:
    QHash<QString, SqlValueMap> m_values;
};

namespace {

// The pointer leads into the entity's own list, so it is valid only while that entity lives
// unchanged.
const LookupFieldMeta* lookupOf(const EntityMeta& entity, const QString& fieldName) {
    for (const LookupFieldMeta& lookup : entity.lookups) {
        if (lookup.fieldName == fieldName) return &lookup;
    }
    return nullptr;
}

const FieldMeta* fieldOf(const EntityMeta& entity, const QString& name) {
    for (const FieldMeta& field : entity.fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The distinct non-null values, in first-seen order.
SqlArgs distinctKeys(const SqlArgs& values) {
    std::unordered_set<SqlValue, SqlValueHash> seen;
    SqlArgs keys;
    for (const SqlValue& value : values) {
        if (!value.isNull() && seen.insert(value).second) keys.push_back(value);
    }
    return keys;
}

}  // namespace

void RecordDisplayTexts::set(const QString& path, const QString& text) {
    // A path set twice keeps its first position and takes the later text.
    for (auto& entry : m_entries) {
        if (entry.first == path) {
            entry.second = text;
            return;
        }
    }
    m_entries.emplace_back(path, text);
}

QString RecordDisplayTexts::value(const QString& path) const {
    for (const auto& entry : m_entries) {
        if (entry.first == path) return entry.second;
    }
    // An unknown path gives an empty text as well; contains() tells the two apart.
    return {};
}

bool RecordDisplayTexts::contains(const QString& path) const {
    for (const auto& entry : m_entries) {
        if (entry.first == path) return true;
    }
    return false;
}

// Empty segments are dropped, so "a..b" splits the same as "a.b".
QStringList recordPathSegments(const QString& path) { return path.split(QLatin1Char('.'), Qt::SkipEmptyParts); }

// "code | title" gives the two paths "code" and "title"; parts that are blank are left out.
QStringList recordLabelPaths(const QString& labelField) {
    QStringList paths;
    for (const QString& part : labelField.split(QLatin1Char('|'))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) paths.append(trimmed);
    }
    return paths;
}

RecordDisplayResolver::RecordDisplayResolver(DbExecutor& executor, const MetaRegistry& registry,
                                             std::optional<QString> languageCode)
    : m_executor(executor), m_registry(registry), m_languageCode(std::move(languageCode)) {}

// Defined here, where RecordColumnCache is a complete type, because destroying the pointer that
// owns the cache needs its full definition.
RecordDisplayResolver::~RecordDisplayResolver() = default;

RecordDisplayTexts RecordDisplayResolver::resolveFields(const QStringList& paths, const EntityMeta& entity,
                                                        const SqlRow& row) {
    RecordDisplayTexts texts;
    for (const QString& rawPath : paths) {
        const QString path = rawPath.trimmed();
        if (path.isEmpty()) continue;
        // A dot makes the path start at a lookup; without one the field is read directly and shown
        // as a label only if it is a lookup itself.
        const SqlValue value = path.contains(QLatin1Char('.')) ? resolveLookupPath(entity, row, path)
                                                               : resolveSingleField(entity, row, path);
        const QString text = formatValue(fieldMetaForPath(entity, path), value, m_languageCode).trimmed();
        // Empty texts are not stored, so contains() is false for a path that had nothing to show.
        if (!text.isEmpty()) texts.set(path, text);
    }
    return texts;
}

// One path of a batch, looked at once: the row's column it starts from and
// the lookup its value goes through, with the texts already made for each
// value of that column.
struct RecordDisplayResolver::PathPlan {
    // The trimmed path; empty: the path gives no entry.
    QString path;
    // The row's column the path reads; empty: the path gives no text.
    QString column;
    // The lookup whose label the value is shown as; none: the value itself.
    const LookupFieldMeta* lookup = nullptr;
    // For a dotted path this is what follows the first segment, otherwise the lookup's own label
    // field, which may hold several paths joined by "|".
    QString labelField;
    // The field the path ends at, for formatting.
    const FieldMeta* field = nullptr;
    // Rows that share a value share its text, so a label is put together once per distinct value
    // and path.
    std::unordered_map<SqlValue, QString, SqlValueHash> labelTexts;
};

std::vector<RecordDisplayResolver::PathPlan> RecordDisplayResolver::planPaths(const QStringList& paths,
                                                                              const EntityMeta& entity) const {
    // As resolveFields: a dotted path through the lookup of its first
    // segment, a single field as itself or as the label of its lookup.
    std::vector<PathPlan> plans(static_cast<size_t>(paths.size()));
    // Paths that lead nowhere still keep their plan, so that plan k belongs to path k in the
    // callers.
    for (qsizetype k = 0; k < paths.size(); ++k) {
        PathPlan& plan = plans[static_cast<size_t>(k)];
        plan.path = paths[k].trimmed();
        if (plan.path.isEmpty()) continue;
        plan.field = fieldMetaForPath(entity, plan.path);
        if (plan.path.contains(QLatin1Char('.'))) {
            const QStringList segments = recordPathSegments(plan.path);
            if (segments.size() < 2) continue;
            // If the first segment is no lookup, the column stays empty, and planText then gives
            // no text for this path.
            plan.lookup = lookupOf(entity, segments.front());
            if (!plan.lookup) continue;
            plan.column = segments.front();
            // "customer.city.name" reads the column "customer" and leaves "city.name" to be
            // followed from the record it points to.
            plan.labelField = segments.mid(1).join(QLatin1Char('.'));
        } else {
            plan.column = plan.path;
            plan.lookup = lookupOf(entity, plan.path);
            if (plan.lookup) plan.labelField = plan.lookup->labelField;
        }
    }
    return plans;
}

QString RecordDisplayResolver::planText(PathPlan& plan, const SqlValue& value) {
    if (plan.column.isEmpty() || value.isNull()) return {};
    if (!plan.lookup) return formatValue(plan.field, value, m_languageCode).trimmed();
    const auto known = plan.labelTexts.find(value);
    if (known != plan.labelTexts.end()) return known->second;
    const QString text =
        formatValue(plan.field, resolveLabel(plan.lookup->lookupEntity, value, plan.labelField), m_languageCode)
            .trimmed();
    // An empty text is remembered too, so a value without a label is not resolved again for every
    // row.
    plan.labelTexts.emplace(value, text);
    return text;
}

void RecordDisplayResolver::prefetchPlans(const std::vector<PathPlan>& plans,
                                          const std::vector<SqlArgs>& columnValues) {
    // The cache is made by the first batch and kept for later ones, and columnValue uses it for
    // single rows as well. Nothing here clears it, so a value once read stays as it was then, even
    // if the record changes.
    if (!m_cache) m_cache = std::make_unique<RecordColumnCache>();
    for (size_t k = 0; k < plans.size(); ++k) {
        if (plans[k].lookup)
            prefetchLabel(plans[k].lookup->lookupEntity, distinctKeys(columnValues[k]), plans[k].labelField);
    }
}

std::vector<RecordDisplayTexts> RecordDisplayResolver::resolveRows(const QStringList& paths, const EntityMeta& entity,
                                                                   const SqlRows& rows) {
    std::vector<PathPlan> plans = planPaths(paths, entity);
    std::vector<SqlArgs> columnValues(plans.size());
    for (size_t k = 0; k < plans.size(); ++k) {
        // Only lookups need their values gathered beforehand; plain fields are read straight from
        // the row.
        if (!plans[k].lookup) continue;
        columnValues[k].reserve(rows.size());
        for (const SqlRow& row : rows) columnValues[k].push_back(row.value(plans[k].column));
    }
    // This must come before the texts are built: otherwise columnValue would miss the cache and
    // run a query for each label part.
    prefetchPlans(plans, columnValues);
    std::vector<RecordDisplayTexts> texts;
    texts.reserve(rows.size());
    for (const SqlRow& row : rows) {
        RecordDisplayTexts rowTexts;
        for (PathPlan& plan : plans) {
            if (plan.path.isEmpty()) continue;
            const QString text = planText(plan, plan.column.isEmpty() ? SqlValue() : row.value(plan.column));
            if (!text.isEmpty()) rowTexts.set(plan.path, text);
        }
        // A row without any text still gets its entry, so result i belongs to row i.
        texts.push_back(std::move(rowTexts));
    }
    return texts;
}

std::vector<QString> RecordDisplayResolver::resolveTable(const QStringList& paths, const EntityMeta& entity,
                                                         const SqlTable& table, const std::vector<qsizetype>& rows) {
    std::vector<PathPlan> plans = planPaths(paths, entity);
    // A column of -1 marks a path whose texts stay empty, because it has no column or the table
    // does not contain it.
    std::vector<int> columns(plans.size(), -1);
    std::vector<SqlArgs> columnValues(plans.size());
    for (size_t k = 0; k < plans.size(); ++k) {
        if (!plans[k].column.isEmpty()) columns[k] = table.columns()->indexOf(plans[k].column);
        if (!plans[k].lookup || columns[k] < 0) continue;
        columnValues[k].reserve(rows.size());
        // The values are gathered in the order of the given row numbers, so entry i belongs to
        // rows[i] and is used again below.
        for (const qsizetype row : rows) columnValues[k].push_back(table.value(row, columns[k]));
    }
    prefetchPlans(plans, columnValues);
    // resolveFields keeps its texts under the trimmed paths, so a path with
    // blanks around it finds none.
    const size_t width = plans.size();
    // The texts lie row after row in one flat list: with three paths, the first text of the second
    // row is at index 3. Skipped cells keep their empty text, so the positions hold.
    std::vector<QString> texts(rows.size() * width);
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t k = 0; k < width; ++k) {
            PathPlan& plan = plans[k];
            if (columns[k] < 0 || plan.path != paths[static_cast<qsizetype>(k)]) continue;
            if (!plan.lookup) {
                texts[i * width + k] = planText(plan, table.value(rows[i], columns[k]));
            } else {
                texts[i * width + k] = planText(plan, columnValues[k][i]);
            }
        }
    }
    return texts;
}

SqlValue RecordDisplayResolver::resolveSingleField(const EntityMeta& entity, const SqlRow& row, const QString& name) {
    const SqlValue& value = row.value(name);
    if (value.isNull()) return {};
    if (const LookupFieldMeta* lookup = lookupOf(entity, name)) {
        // For a lookup the stored value is the key of another record, so that record's label is
        // returned instead.
        return resolveLabel(lookup->lookupEntity, value, lookup->labelField);
    }
    return value;
}

SqlValue RecordDisplayResolver::resolveLookupPath(const EntityMeta& entity, const SqlRow& row, const QString& path) {
    const QStringList segments = recordPathSegments(path);
    if (segments.size() < 2) return {};
    const LookupFieldMeta* lookup = lookupOf(entity, segments.front());
    if (!lookup) return {};
    const SqlValue& id = row.value(segments.front());
    if (id.isNull()) return {};
    return resolveLabel(lookup->lookupEntity, id, segments.mid(1).join(QLatin1Char('.')));
}

// The id itself is returned when the entity is unknown, no label path is given or every part comes
// out empty, so the user sees the key rather than nothing.
SqlValue RecordDisplayResolver::resolveLabel(const QString& entityKey, const SqlValue& id, const QString& labelField) {
    const auto it = m_registry.constFind(entityKey);
    const QStringList labelPaths = recordLabelPaths(labelField);
    if (it == m_registry.cend() || labelPaths.isEmpty()) return id;
    QStringList parts;
    for (const QString& labelPath : labelPaths) {
        const SqlValue value = resolveLabelPath(*it, id, labelPath);
        const QString text = formatValue(fieldMetaForPath(*it, labelPath), value, m_languageCode).trimmed();
        // Empty parts are left out before joining: "code | title" gives "A1 Desk", and just "A1"
        // when the title is empty, with no blank at the end.
        if (!text.isEmpty()) parts.append(text);
    }
    return parts.isEmpty() ? id : SqlValue(parts.join(QLatin1Char(' ')));
}

SqlValue RecordDisplayResolver::resolveLabelPath(const EntityMeta& entity, const SqlValue& id,
                                                 const QString& labelPath) {
    const QStringList segments = recordPathSegments(labelPath);
    // Names from a label path end up in SQL text, so a segment has to be a safe identifier, and
    // below also a known field or lookup, before it reaches columnValue.
    if (segments.isEmpty() || !isSafeIdentifier(segments.front())) return {};
    if (segments.size() == 1) {
        if (!entity.hasField(segments.front())) return {};
        return columnValue(entity, segments.front(), id);
    }
    const LookupFieldMeta* lookup = lookupOf(entity, segments.front());
    if (!lookup) return {};
    // Each call follows one segment: for "city.name" it reads the key in "city" and goes on with
    // "name" in the entity that lookup points to. The path gets shorter every time, so the
    // recursion ends even if entities point at each other.
    const SqlValue fk = columnValue(entity, segments.front(), id);
    if (fk.isNull()) return {};
    const auto next = m_registry.constFind(lookup->lookupEntity);
    if (next == m_registry.cend()) return {};
    return resolveLabelPath(*next, fk, segments.mid(1).join(QLatin1Char('.')));
}

SqlValue RecordDisplayResolver::columnValue(const EntityMeta& entity, const QString& column, const SqlValue& id) {
    if (m_cache) {
        if (const SqlValueMap* values = m_cache->find(entity.entityKey, column)) {
            const auto it = values->find(id);
            // A null found here is an answer as well: the record is missing or its column is null,
            // and no query is repeated for it.
            if (it != values->end()) return it->second;
        }
    }
    // The value read here is not put into the cache; only the prefetch fills it. The names are
    // quoted into the statement, while the id is bound.
    const SqlRows rows = m_executor.rawQuery(
        QStringLiteral("SELECT %1 AS v FROM %2 WHERE %3 = ? LIMIT 1")
            .arg(quoteIdentifier(column), quoteIdentifier(entity.tableName), quoteIdentifier(entity.primaryKey)),
        {id});
    return rows.empty() ? SqlValue() : rows.front().value(QStringLiteral("v"));
}

// Splits the label just as resolveLabel does, so that the columns read ahead are those it will ask
// for.
void RecordDisplayResolver::prefetchLabel(const QString& entityKey, const SqlArgs& ids, const QString& labelField) {
    const auto it = m_registry.constFind(entityKey);
    if (it == m_registry.cend() || ids.empty()) return;
    for (const QString& labelPath : recordLabelPaths(labelField)) prefetchLabelPath(*it, ids, labelPath);
}

void RecordDisplayResolver::prefetchLabelPath(const EntityMeta& entity, const SqlArgs& ids, const QString& labelPath) {
    const QStringList segments = recordPathSegments(labelPath);
    if (segments.isEmpty() || ids.empty() || !isSafeIdentifier(segments.front())) return;
    const LookupFieldMeta* lookup = segments.size() == 1 ? nullptr : lookupOf(entity, segments.front());
    // These are the conditions of resolveLabelPath: a last segment must be a field and an earlier
    // one a lookup. They need to change together, or labels would miss the cache or columns be
    // read for nothing.
    if (segments.size() == 1 ? !entity.hasField(segments.front()) : !lookup) return;

    // Reads the ids not read before, in chunks; each key comes back exactly
    // as bound, so that the keys compare as the single-record reads do.
    SqlValueMap& values = m_cache->of(entity.entityKey, segments.front());
    // Another path or an earlier batch may have read some of these ids already, and they are not
    // queried twice.
    SqlArgs missing;
    for (const SqlValue& id : ids) {
        if (values.find(id) == values.end()) missing.push_back(id);
    }
    const QString column = quoteIdentifier(segments.front());
    const QString table = quoteIdentifier(entity.tableName);
    const QString key = quoteIdentifier(entity.primaryKey);
    // Each id takes one bound parameter, so the chunk size limits the parameters of a statement.
    // With a limit of 100, 250 missing ids would take statements of 100, 100 and 50.
    for (size_t from = 0; from < missing.size(); from += kMaxKeysPerStatement) {
        const size_t count = std::min<size_t>(kMaxKeysPerStatement, missing.size() - from);
        const SqlArgs chunk(missing.begin() + static_cast<qsizetype>(from),
                            missing.begin() + static_cast<qsizetype>(from + count));
        // Three ids give "(?), (?), (?)", one row of the VALUES list for each.
        QString keysList;
        for (size_t i = 0; i < count; ++i) keysList += i == 0 ? QStringLiteral("(?)") : QStringLiteral(", (?)");
        // The inner join returns no row for an id without a record. All four markers are filled in
        // a single pass, so a "%" followed by a digit within a name is not replaced.
        const SqlRows rows = m_executor.rawQuery(
            QStringLiteral("WITH k(id) AS (VALUES %1) SELECT k.id AS k, t.%2 AS v FROM k JOIN %3 t ON t.%4 = k.id")
                .arg(keysList, column, table, key),
            chunk);
        // emplace leaves existing entries alone, so the order matters: the values found go in
        // first, and the nulls below then fill only the ids that returned no row.
        for (const SqlRow& row : rows) values.emplace(row.at(0), row.at(1));
        for (const SqlValue& id : chunk) values.emplace(id, SqlValue());
    }
    if (!lookup) return;
    const auto next = m_registry.constFind(lookup->lookupEntity);
    if (next == m_registry.cend()) return;
    SqlArgs fks;
    fks.reserve(ids.size());
    // Every id has an entry by now, read before or just added, so at() finds each one. The keys
    // are copied out before the recursion, which may add maps to the cache and so invalidate the
    // reference.
    for (const SqlValue& id : ids) fks.push_back(values.at(id));
    // The keys found become the ids of the next entity. Nulls and repeats are removed first, so
    // many records pointing to one target cost a single key.
    prefetchLabelPath(*next, distinctKeys(fks), segments.mid(1).join(QLatin1Char('.')));
}

// Walks the metadata only, without reading records. A path that breaks off gives null, and
// formatValue then shows the plain text. The pointer leads into the entity or the registry and
// must not outlive them.
const FieldMeta* RecordDisplayResolver::fieldMetaForPath(const EntityMeta& entity, const QString& path) const {
    const QStringList segments = recordPathSegments(path);
    if (segments.isEmpty()) return nullptr;
    if (segments.size() == 1) return fieldOf(entity, segments.front());
    const LookupFieldMeta* lookup = lookupOf(entity, segments.front());
    if (!lookup) return nullptr;
    const auto next = m_registry.constFind(lookup->lookupEntity);
    if (next == m_registry.cend()) return nullptr;
    return fieldMetaForPath(*next, segments.mid(1).join(QLatin1Char('.')));
}

QString RecordDisplayResolver::formatValue(const FieldMeta* field, const SqlValue& value,
                                           const std::optional<QString>& languageCode) {
    if (value.isNull()) return {};
    const QString text = value.toText();
    if (!field) return text;
    switch (field->type) {
    case FieldType::Bool: {
        // No language code counts as Russian; with a code, only exactly "ru" does, and other codes
        // get the English words.
        const bool russian = !languageCode || *languageCode == QLatin1String("ru");
        // Only 1 and 0, as numbers or as the texts "1" and "0", become words. A stored 2 or "true"
        // is shown as it is.
        const auto number = value.isInteger() || value.isReal() ? value.toReal() : std::nullopt;
        if ((number && *number == 1) || (value.isText() && text == QLatin1String("1"))) {
            return russian ? QStringLiteral("Да") : QStringLiteral("Yes");
        }
        if ((number && *number == 0) || (value.isText() && text == QLatin1String("0"))) {
            return russian ? QStringLiteral("Нет") : QStringLiteral("No");
        }
        return text;
    }
    case FieldType::Date: {
        const std::optional<DateTimeValue> date = parseDateFlexible(text);
        // A text that cannot be read as a date is shown as stored rather than hidden.
        return date ? formatDisplayDate(*date) : text;
    }
    case FieldType::Datetime: {
        const std::optional<DateTimeValue> date = parseDateFlexible(text);
        if (!date) return text;
        // Hours and minutes are padded to two digits, so five past nine reads 09:05; seconds are
        // not shown.
        return formatDisplayDate(*date) + QLatin1Char(' ') + twoDigits(date->hour()) + QLatin1Char(':') +
               twoDigits(date->minute());
    }
    case FieldType::DatetimeTz: {
        // The value itself is passed on here, not its text, so the parser sees the stored type.
        const std::optional<TemporalValue> temporal = temporalFromValue(value.toVariant(), TemporalKind::datetimeTz);
        return temporal ? formatTemporalForDisplay(*temporal) : text;
    }
    default: return text;
    }
}

// Gives the columns a row must contain for its paths to be resolved. Only the first segment
// counts, as the rest is read from other records: "customer.name" and "customer.city" together
// need just "customer".
QStringList RecordDisplayResolver::storageFieldsFor(const EntityMeta& entity, const QStringList& paths) {
    QStringList columns;
    for (const QString& rawPath : paths) {
        const QString path = rawPath.trimmed();
        if (path.isEmpty()) continue;
        const QString first = path.section(QLatin1Char('.'), 0, 0);
        if (isSafeIdentifier(first) && entity.hasField(first) && !columns.contains(first)) columns.append(first);
    }
    return columns;
}

QList<RecordDisplayFieldOption> RecordDisplayResolver::cardFieldOptions(const EntityMeta& entity,
                                                                        const MetaRegistry& registry) {
    QList<RecordDisplayFieldOption> options;
    QSet<QString> listed;
    const auto add = [&](const QString& path, const QString& label) {
        // The first entry for a path wins, so later calls cannot list a field twice or change its
        // label.
        if (path.trimmed().isEmpty() || listed.contains(path)) return;
        listed.insert(path);
        options.append({path, label});
    };
    for (const FieldMeta& field : entity.fields) {
        if (!field.isHidden) add(field.name, field.label);
    }
    for (const LookupFieldMeta& lookup : entity.lookups) {
        const FieldMeta* own = fieldOf(entity, lookup.fieldName);
        const QString lookupLabel = own ? own->label : lookup.fieldName;
        // A visible lookup field is in the list already, so this adds the ones left out above:
        // hidden fields, and lookups without a field of their own.
        add(lookup.fieldName, lookupLabel);
        const auto target = registry.constFind(lookup.lookupEntity);
        if (target == registry.cend()) continue;
        for (const QString& labelPath : recordLabelPaths(lookup.labelField)) {
            const QStringList segments = recordPathSegments(labelPath);
            // Only a label path that is one plain segment can take the label of a target field.
            // "name" may give "Customer -> Name", while "city.name" keeps its path, as in
            // "Customer -> city.name".
            const FieldMeta* targetField =
                segments.size() == 1 && segments.front() == labelPath ? fieldOf(*target, labelPath) : nullptr;
            add(lookup.fieldName + QLatin1Char('.') + labelPath,
                lookupLabel + QStringLiteral(" -> ") + (targetField ? targetField->label : labelPath));
        }
    }
    return options;
}
