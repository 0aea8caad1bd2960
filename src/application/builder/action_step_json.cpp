/*
 * Turns the builder's field expressions and conditions into the JSON step array stored for an
 * action. Each step carries both the SQL text and underscore-prefixed keys with the editor's own
 * inputs; ActionStepReader fills the dialogs again from those keys, so the two classes must agree
 * on the key names. Both build functions drop blank expressions, rewrite the rest to the stored
 * form, and may append a back-reference step that links the source record to the new one. That
 * step has to come after the insert because it uses the created id.
 */
#include "application/builder/action_step_json.h"

#include "application/actions/meta_action_sql.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_repo.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace builder {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text) { return text.toStdString(); }

// An unknown or empty key gives the placeholder row instead of a failure, so callers always have a
// row to read names from.
EntityRow tableOf(const QList<EntityRow>& tables, const QString& entityKey) {
    for (const EntityRow& table : tables)
        if (table.entityKey == entityKey) return table;
    return EntityRow::placeholder();
}

// The entries whose expression is not blank, in order.
FieldExpressions kept(const FieldExpressions& expressions) {
    FieldExpressions out;
    for (const auto& entry : expressions)
        if (!entry.second.trimmed().isEmpty()) out.append(entry);
    return out;
}

// Keeps the order of the entries. The value lists are built from the same entries in the same
// order, which is what pairs each column with its value.
QString columnList(const FieldExpressions& entries) {
    QStringList columns;
    for (const auto& entry : entries) columns << quoteIdentifier(entry.first);
    return columns.join(QStringLiteral(", "));
}

// Stores the expressions as the editor holds them, not the rewritten ones in the SQL, so that
// reopening the action shows the user's own text. The ordered JSON type keeps the fields in the
// order they were set.
Json fieldsObject(const FieldExpressions& entries) {
    Json out = Json::object();
    for (const auto& entry : entries) out[utf8(entry.first)] = utf8(entry.second);
    return out;
}

// The first lookup of `entityKey` that points to `target`.
std::optional<QString> firstLookupTo(BuilderRepo& repo, const QString& entityKey, const QString& target) {
    for (const SqlRow& row : repo.listLookups(entityKey)) {
        const LookupRow lookup = LookupRow::fromRow(row);
        if (lookup.lookupEntity == target) return lookup.fieldName;
    }
    return std::nullopt;
}

// The step that stores the id of the record just created in the source
// record's link field, when the new record's link field is given the source
// id and the source links back to the new record's table.
std::optional<Json> backReference(BuilderRepo& repo, const EntityRow& source, const EntityRow& target,
                                  const FieldExpressions& expressions) {
    if (target.entityKey.isEmpty()) return std::nullopt;
    // Two lookups are needed: the new record's field pointing at the source, and the source's
    // field pointing back. With several candidates on a side, the first one listLookups returns is
    // used.
    const auto pointing = firstLookupTo(repo, target.entityKey, source.entityKey);
    const auto sourceField = firstLookupTo(repo, source.entityKey, target.entityKey);
    if (!pointing || !sourceField) return std::nullopt;
    QString expression;
    for (const auto& entry : expressions)
        if (entry.first == *pointing) {
            expression = entry.second;
            break;
        }
    // The link is written back only if the new record really points at this source record; a blank
    // expression, or one naming some other value, gives no step.
    if (expression.trimmed().isEmpty() || !ActionStepJson::isSourceIdExpr(source, expression)) return std::nullopt;
    // :_id and :_created_id are left as named values for the step's run. For a source table orders
    // with key id and link invoice_id the SQL is UPDATE "orders" SET "invoice_id" = :_created_id
    // WHERE "id" = :_id.
    const QString where = quoteIdentifier(source.primaryKey) + QStringLiteral(" = :_id");
    Json step = Json::object();
    step["type"] = "sql";
    step["sql"] = utf8(QStringLiteral("UPDATE ") + quoteIdentifier(source.tableName) + QStringLiteral(" SET ") +
                       quoteIdentifier(*sourceField) + QStringLiteral(" = :_created_id WHERE ") + where);
    step["_target"] = utf8(*sourceField);
    step["_target_entity"] = utf8(source.entityKey);
    step["_where"] = utf8(where);
    step["_backref_target_field"] = utf8(*pointing);
    step["_backref_source_field"] = utf8(*sourceField);
    return step;
}

QString dumped(const Json& steps) { return QString::fromStdString(steps.dump()); }

}  // namespace

QString ActionStepJson::toActionExpr(const QString& expr) { return MetaActionSql::replaceTableRefs(expr); }

QString ActionStepJson::toRepeatExpr(const QString& text) { return MetaActionSql::replaceRepeatTokens(text); }

// The editor form is compared before the rewrite and the stored form after it. With primary key
// task_id, {t}."task_id", :task_id and :id all match, while {t}."task_id" + 1 does not, since the
// whole trimmed text has to be the id.
bool ActionStepJson::isSourceIdExpr(const EntityRow& source, const QString& expr) {
    const QString text = expr.trimmed();
    if (text == QStringLiteral("{t}.") + quoteIdentifier(source.primaryKey) || text == QStringLiteral("{t}.\"id\""))
        return true;
    const QString stored = toActionExpr(text);
    return stored == QLatin1Char(':') + source.primaryKey || stored == QStringLiteral(":id");
}

QString ActionStepJson::buildActionRuleJson(const ActionRuleResult& result, const QList<EntityRow>& tables,
                                            BuilderRepo& repo, const EntityRow& source) {
    // A missing label is stored as JSON null, so the _label key is present in either kind of step.
    const Json label = result.label ? Json(utf8(*result.label)) : Json(nullptr);
    Json steps = Json::array();
    if (result.kind == QLatin1String("create")) {
        const EntityRow target = tableOf(tables, result.insertTable.value_or(QString()));
        // Blank expressions are removed before both the SQL and _insert_fields are built, so the
        // two describe the same columns.
        const FieldExpressions entries = kept(result.fieldExpressions);
        QStringList values;
        for (const auto& entry : entries) values << toActionExpr(entry.second);
        Json insert = Json::object();
        insert["type"] = "sql";
        insert["sql"] = utf8(QStringLiteral("INSERT INTO ") + quoteIdentifier(target.tableName) + QStringLiteral(" (") +
                             columnList(entries) + QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) +
                             QLatin1Char(')'));
        insert["_label"] = label;
        insert["_insert_entity"] = utf8(result.insertTable.value_or(QString()));
        insert["_insert_fields"] = fieldsObject(entries);
        steps.push_back(std::move(insert));
        // The entries are passed in editor form; isSourceIdExpr accepts that form as well as the
        // stored one.
        if (auto back = backReference(repo, source, target, entries)) steps.push_back(std::move(*back));
        return dumped(steps);
    }
    // Every kind other than "create" ends up here, matching the test in
    // ActionRuleForm::saveResult.
    const EntityRow target = tableOf(tables, result.deleteTable.value_or(QString()));
    Json remove = Json::object();
    remove["type"] = "sql";
    remove["sql"] = utf8(UserSqlForms::deleteWhere(target.tableName, result.deleteCondition));
    remove["_label"] = label;
    remove["_delete_entity"] = utf8(result.deleteTable.value_or(QString()));
    remove["_delete_where"] = utf8(result.deleteCondition);
    steps.push_back(std::move(remove));
    return dumped(steps);
}

QString ActionStepJson::buildCreateActionJson(const FieldExpressions& fieldExpressions,
                                              const std::optional<QString>& repeatCount, BuilderRepo& repo,
                                              const EntityRow& source, const QList<EntityRow>& tables,
                                              const QString& targetEntityKey) {
    const EntityRow target = tableOf(tables, targetEntityKey);
    const FieldExpressions entries = kept(fieldExpressions);
    // A blank count means no repetition, the same as an absent one.
    const bool repeated = repeatCount && !repeatCount->trimmed().isEmpty();
    QStringList values;
    for (const auto& entry : entries) {
        const QString value = toActionExpr(entry.second);
        // The repeat tokens are replaced only when the statement selects from seq, because i and n
        // are columns of that query and mean nothing in a plain VALUES list.
        values << (repeated ? toRepeatExpr(value) : value);
    }
    const QString table = quoteIdentifier(target.tableName);
    QString sql;
    if (repeated) {
        // The recursive query yields one row per repetition, carrying the count along in n. A
        // count of 3 gives (1, 3), (2, 3), (3, 3) and stops as i < n fails at 3, so three records
        // are inserted, each with its own i in the value expressions.
        sql = QStringList{QStringLiteral("WITH RECURSIVE seq(i, n) AS ("),
                          QStringLiteral("  SELECT 1, ") + toRepeatExpr(toActionExpr(*repeatCount)),
                          QStringLiteral("  UNION ALL"),
                          QStringLiteral("  SELECT i + 1, n FROM seq WHERE i < n"),
                          QStringLiteral(")"),
                          QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columnList(entries) +
                              QLatin1Char(')'),
                          QStringLiteral("SELECT ") + values.join(QStringLiteral(", ")) + QStringLiteral(" FROM seq")}
                  .join(QLatin1Char('\n')) +
              QLatin1Char('\n');
    } else if (entries.isEmpty()) {
        // SQLite's grammar has no empty column list, so an insert without any expression needs
        // this form.
        sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" DEFAULT VALUES");
    } else {
        sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columnList(entries) +
              QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    Json create = Json::object();
    create["type"] = "sql";
    create["sql"] = utf8(sql);
    create["_insert_entity"] = utf8(targetEntityKey);
    create["_insert_fields"] = fieldsObject(entries);
    // Keeps the count as typed, before any rewrite, so that it can be shown again for editing;
    // only an absent count becomes null.
    create["_repeat_n"] = repeatCount ? Json(utf8(*repeatCount)) : Json(nullptr);
    Json steps = Json::array();
    steps.push_back(std::move(create));
    // A repeated insert can create several records, so there is no single created id for the
    // source's link field to hold.
    if (!repeated)
        if (auto back = backReference(repo, source, target, fieldExpressions)) steps.push_back(std::move(*back));
    return dumped(steps);
}

}  // namespace builder
