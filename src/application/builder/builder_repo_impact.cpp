// BuilderRepo: what a delete would affect in calendars and resource rules.

#include "application/builder/builder_repo.h"

#include "application/builder/builder_repo_sql.h"
#include "data/db/db_executor.h"
#include "data/repositories/meta_row_reader.h"
#include "data/repositories/stored_text_bound.h"

#include <QSet>

#include <algorithm>

namespace {

// A LIKE pattern matching a JSON member "field":"<name>" anywhere in a text.
// Wildcards in the name are escaped so that "a_b" does not match "axb".
QString fieldMemberPattern(const QString& fieldName) {
    // The backslash must be doubled first. Done last, it would also double the backslashes just
    // put before "%" and "_", and those would act as wildcards again.
    QString escaped = fieldName;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    // For "a_b" the result is %"field":"a\_b"%. The closing quote keeps "qty" from matching
    // "qty_total". The pattern allows no space after the colon, and it works only in a LIKE with
    // ESCAPE '\'.
    return QStringLiteral("%\"field\":\"") + escaped + QStringLiteral("\"%");
}

// Adds the first column of each row when it is a non-blank text.
void collectNames(const SqlRows& rows, QSet<QString>& into) {
    for (const SqlRow& row : rows) {
        // Blankness is tested on a trimmed copy, but the name is kept as stored, outer spaces
        // included.
        const std::optional<QString> name = MetaRowReader::text(row.at(0));
        if (name && !name->trimmed().isEmpty()) into.insert(*name);
    }
}

QStringList sorted(const QSet<QString>& names) {
    QStringList out(names.begin(), names.end());
    // A QSet has no fixed iteration order; sorting gives the same list on each call, which the
    // equality operator of the impact types depends on.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

BuilderEntityDeleteImpact BuilderRepo::entityDeleteImpact(const QString& entityKey) {
    // No field name means the whole entity: any calendar source or rule on it counts, whatever
    // fields it uses.
    return {collectImpact(entityKey, std::nullopt)};
}

BuilderFieldDeleteImpact BuilderRepo::fieldDeleteImpact(const QString& entityKey, const QString& fieldName) {
    return {collectImpact(entityKey, fieldName)};
}

// Only reads. Views and rules gather in separate sets, so a name found by several rows or queries
// is reported once.
BuilderDeleteImpact BuilderRepo::collectImpact(const QString& entityKey, const std::optional<QString>& fieldName) {
    const auto exists = [this](const char* table) {
        return BuilderRepoSql::tableExists(m_executor, QString::fromLatin1(table));
    };
    const QString pattern = fieldName ? fieldMemberPattern(*fieldName) : QString();
    QSet<QString> views;
    QSet<QString> rules;

    // The query joins both tables, and SQLite refuses a statement that names a missing one.
    // Without them the list of views stays empty.
    if (exists("calendar_source") && exists("calendar_view")) {
        QString condition;
        SqlArgs args{entityKey};
        if (fieldName) {
            // The placeholders are filled in order: entity key, field name, then the pattern
            // twice. The outer parentheses matter: without them the OR branches would also match
            // sources of other entities.
            condition = QStringLiteral(
                " AND (? IN (s.start_field, s.end_field, s.duration_field, s.all_day_field, "
                "s.color_field, s.status_field) OR s.filter_json LIKE ? ESCAPE '\\' OR "
                "s.card_json LIKE ? ESCAPE '\\')");
            args.insert(args.end(), {*fieldName, pattern, pattern});
        }
        collectNames(StoredTextBound::read(m_executor, QStringLiteral("calendar_view"),
                                           QStringLiteral("SELECT DISTINCT v.name FROM calendar_view v JOIN "
                                                          "calendar_source s ON s.calendar_view_id = v.id WHERE "
                                                          "s.entity_key = ?") +
                                               condition,
                                           args),
                     views);
    }

    const bool hasRules = exists("resource_rule");
    if (hasRules) {
        QString condition;
        SqlArgs args{entityKey};
        if (fieldName) {
            // Only one pattern is bound here, as filter_json is the one JSON text searched in a
            // rule.
            condition = QStringLiteral(
                " AND (? IN (start_field, end_field, duration_field, status_field) OR "
                "filter_json LIKE ? ESCAPE '\\')");
            args.insert(args.end(), {*fieldName, pattern});
        }
        collectNames(StoredTextBound::read(m_executor, QStringLiteral("resource_rule"),
                                           QStringLiteral("SELECT DISTINCT name FROM resource_rule WHERE "
                                                          "entity_key = ?") +
                                               condition,
                                           args),
                     rules);
    }

    if (hasRules && exists("resource_rule_item")) {
        QString condition;
        SqlArgs args;
        if (fieldName) {
            // A field can take part in two ways: as a field of the rule's own entity, or as the
            // capacity field of the resource entity. Each branch ties the name to its entity, so a
            // field of the same name on the other side does not count.
            condition = QStringLiteral(
                "(r.entity_key = ? AND ? IN (i.resource_field, i.usage_quantity_field)) OR "
                "(i.resource_entity_key = ? AND i.capacity_field = ?)");
            args = {entityKey, *fieldName, entityKey, *fieldName};
        } else {
            // Rules on the entity itself were collected by the query above; this adds rules of
            // other entities that use it as a resource.
            condition = QStringLiteral("i.resource_entity_key = ?");
            args = {entityKey};
        }
        collectNames(StoredTextBound::read(m_executor, QStringLiteral("resource_rule"),
                                           QStringLiteral("SELECT DISTINCT r.name FROM resource_rule r JOIN "
                                                          "resource_rule_item i ON i.rule_id = r.id WHERE ") +
                                               condition,
                                           args),
                     rules);
    }

    return {sorted(views), sorted(rules)};
}
