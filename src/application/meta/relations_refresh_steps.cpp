/*
 * Turns stored action steps into parameterized SQL and runs them record by record. Rows of
 * meta_action are decoded from JSON into steps, table-prefixed field references become named
 * parameters and then positional ones, and steps that insert or delete are dropped before the run.
 * The run asks a lookup for values by step and parameter index, so the lookup must be built from
 * the same prepared list that is passed to runSafeRules.
 */
#include "application/meta/relations_refresh_steps.h"

#include "data/db/db_executor.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_write_confinement.h"
#include "data/sqlite/sql_tokenizer.h"
#include "data/sqlite/sqlite_connection.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/meta_json.h"

#include <algorithm>
#include <iterator>

namespace {

bool isTableLetter(QStringView word) { return word == u"t" || word == u"T"; }

// The name of a closed "..." token without embedded quotes; none otherwise.
std::optional<QString> plainQuotedName(const SqlToken& token, QStringView text) {
    // Three characters are two quotes and at least one letter, so an empty "" is no name. The
    // closed check makes the last character a real closing quote, which the slice below cuts off.
    if (token.kind != SqlTokenKind::name || !token.closed || text.size() < 3 || text.front() != u'"')
        return std::nullopt;
    const QStringView inner = text.sliced(1, text.size() - 2);
    // SQL writes a quote inside a name doubled, as in "a""b", so the inner text would not be the
    // name itself. Such a token stays in the SQL unchanged.
    if (inner.contains(u'"')) return std::nullopt;
    return inner.toString();
}

}  // namespace

QList<ActionStep> RelationsRefreshSteps::decodeActionSteps(const QString& text) {
    QList<ActionStep> steps;
    const auto json = MetaJson::parse(text);
    if (!json || !json->is_array()) return steps;
    for (const auto& element : *json) {
        if (!element.is_object()) continue;
        // An element that does not decode is skipped alone; the steps around it keep their order.
        if (auto step = ActionStep::fromJson(element)) steps.append(std::move(*step));
    }
    return steps;
}

QList<ActionRuleLite> RelationsRefreshSteps::loadActionRules(DbExecutor& executor, const QString& entityKey,
                                                             ActionEvent event) {
    // The rowid order carries through grouping and prepare, so it decides the order in which the
    // steps run.
    const SqlRows rows = StoredTextBound::read(
        executor, QStringLiteral("meta_action"),
        QStringLiteral("SELECT * FROM meta_action WHERE entity_key = ? AND event = ? ORDER BY rowid"),
        {entityKey, storedName(event)});
    QList<ActionRuleLite> rules;
    for (const SqlRow& row : rows) {
        const SqlValue& json = row.value(QStringLiteral("actions_json"));
        if (json.isNull()) continue;
        QList<ActionStep> steps = decodeActionSteps(json.toText());
        if (steps.isEmpty()) continue;
        // A NULL field_name becomes an empty optional, which fieldChangeGroups passes over.
        const SqlValue& field = row.value(QStringLiteral("field_name"));
        rules.append({row.value(QStringLiteral("action_id")).toText(),
                      field.isNull() ? std::nullopt : std::optional<QString>(field.toText()), std::move(steps)});
    }
    return rules;
}

QSet<QString> RelationsRefreshSteps::buttonActionIds(DbExecutor& executor, const QString& entityKey) {
    // UNION drops ids that both tables hold. Its two halves have a placeholder each, hence the key
    // bound twice.
    const SqlRows rows = StoredTextBound::read(
        executor, QStringLiteral("meta_form_action"),
        QStringLiteral("SELECT action_id FROM meta_form_action WHERE entity_key = ? "
                       "UNION SELECT action_id FROM meta_field_action WHERE entity_key = ?"),
        {entityKey, entityKey});
    QSet<QString> ids;
    for (const SqlRow& row : rows)
        if (!row.at(0).isNull()) ids.insert(row.at(0).toText());
    return ids;
}

QList<FieldChangeGroup> RelationsRefreshSteps::fieldChangeGroups(const EntityMeta& entity,
                                                                 const QList<ActionRuleLite>& actions) {
    QList<FieldChangeGroup> groups;
    for (const ActionRuleLite& action : actions) {
        if (!action.fieldName || action.fieldName->trimmed().isEmpty()) continue;
        const QString& name = *action.fieldName;
        // hasField guards the type lookup. A name the entity does not have is not filtered out
        // here and still gets a group.
        if (entity.hasField(name) && entity.field(name).type == FieldType::Bool) continue;
        // A linear search keeps the groups in order of first appearance: actions on a, b, a give
        // group a with two actions, then b with one.
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const FieldChangeGroup& g) { return g.fieldName == name; });
        if (it == groups.end()) {
            groups.append({name, {}});
            // Appending may move the list's storage, so the iterator is taken afresh.
            it = std::prev(groups.end());
        }
        it->actions.append(action);
    }
    return groups;
}

QString RelationsRefreshSteps::rewriteTableRefs(const QString& sql) {
    // Tokens, so that quoted text and comments are never rewritten and a t
    // must be a word of its own (receipt."qty" stays).
    std::vector<SqlToken> tokens;
    SqlTokenizer tokenizer(sql);
    while (const auto token = tokenizer.next()) tokens.push_back(*token);
    const auto text = [&](size_t i) { return QStringView(sql).sliced(tokens[i].start, tokens[i].size); };
    const auto isSymbol = [&](size_t i, char16_t c) {
        // The bounds check comes first, which lets the prefix test look two tokens ahead at the
        // end of the text.
        return i < tokens.size() && tokens[i].kind == SqlTokenKind::symbol && text(i).front() == c;
    };
    const auto isLetter = [&](size_t i) {
        return i < tokens.size() && tokens[i].kind == SqlTokenKind::word && isTableLetter(text(i));
    };

    QString out;
    out.reserve(sql.size());
    for (size_t i = 0; i < tokens.size();) {
        // The prefix: {t}, (t) or t, then ".", then a quoted name.
        size_t after = 0;
        // The bracketed forms span three tokens and the bare letter one, so `after` is the index
        // where the dot must stand. Zero can mean "no prefix" because a match gives at least 1.
        if ((isSymbol(i, u'{') && isLetter(i + 1) && isSymbol(i + 2, u'}')) ||
            (isSymbol(i, u'(') && isLetter(i + 1) && isSymbol(i + 2, u')')))
            after = i + 3;
        else if (isLetter(i))
            after = i + 1;
        if (after && isSymbol(after, u'.') && after + 1 < tokens.size()) {
            if (const auto name = plainQuotedName(tokens[after + 1], text(after + 1))) {
                out += QLatin1Char(':') + *name;
                // Jumps past the dot and the name: for {t}."qty" starting at 0, `after` is 3 and
                // the scan goes on at 5. When no name follows, a single token is copied and the
                // next one is tested afresh.
                i = after + 2;
                continue;
            }
        }
        out += text(i);
        ++i;
    }
    return out;
}

RefreshStepSql RelationsRefreshSteps::stepSql(const QString& sql) {
    // The rewrite must come first, since it creates the :name parameters that parameterize
    // collects: {t}."qty" becomes :qty, then "?" with the name qty.
    const NamedActionSql named = MetaActionSql::parameterize(rewriteTableRefs(sql));
    return {named.sql, named.names};
}

PreparedActionSql RelationsRefreshSteps::prepareSql(const QString& sql, const ActionContext& context) {
    const RefreshStepSql step = stepSql(sql);
    return {step.sql, MetaActionSql::argsFor(step.names, context)};
}

RelationsRefreshSteps::RelationsRefreshSteps(DbExecutor& executor, SqliteConnection& connection)
    : m_executor(executor), m_connection(connection) {}

QList<RefreshStepSql> RelationsRefreshSteps::prepare(const QList<ActionRuleLite>& actions) {
    QList<RefreshStepSql> out;
    for (const ActionRuleLite& action : actions) {
        for (const ActionStep& step : action.steps) {
            // Dropped by its insert entity alone, before its SQL is looked at.
            if (step.insertEntity) continue;
            RefreshStepSql ready = stepSql(step.sql);
            try {
                if (m_connection.storedTextInsertsOrDeletes(ready.sql)) continue;
            } catch (const std::exception&) {
                // Kept: running it raises the same error for each record.
            }
            // Dropped steps leave no gap, so an index into this list is not an index into
            // action.steps.
            out.append(std::move(ready));
        }
    }
    return out;
}

qint64 RelationsRefreshSteps::runSafeRules(const QList<RefreshStepSql>& steps, const ContextLookup& context,
                                           EntityRepo& repo, const QString& entityKey, const SqlValue& recordId) {
    qint64 executed = 0;
    ConfinedWrite write;
    write.entityKey = entityKey;
    write.mayUpdate = {recordId};
    // The refresh writes no change-log entries for what its steps change,
    // and asks no edit rules.
    write.unlogged = true;
    for (qsizetype s = 0; s < steps.size(); ++s) {
        const RefreshStepSql& step = steps.at(s);
        write.sql = step.sql;
        // `write` is reused for the whole run; without the clear, the values of the previous step
        // would stay in front of this step's.
        write.args.clear();
        write.args.reserve(static_cast<size_t>(step.names.size()));
        for (qsizetype p = 0; p < step.names.size(); ++p) write.args.push_back(context(s, p));
        // An exception leaves before the count goes up. Steps that finished earlier in the run are
        // not undone here.
        StoredWriteConfinement(repo).run(write);
        ++executed;
    }
    return executed;
}
