/*
 * Reads stored action steps back into the values the builder's dialogs edit, the reverse of
 * ActionStepJson. Only the first step of an array is looked at, so an appended back-reference step
 * is ignored. The underscore-prefixed keys are the main source; for a step that sets a field, the
 * SQL text itself is parsed when they are incomplete. Text that doesn't decode, or steps of
 * another shape, give an empty result rather than an error.
 */
#include "application/builder/action_step_reader.h"

#include "application/builder/json_text.h"
#include "core/utils/bounded_json.h"
#include "data/sqlite/sql_quote.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace builder {

namespace {

using Json = nlohmann::ordered_json;

// The first step of each row of the action, in row order, for rows whose
// steps decode to a non-empty array starting with an object.
template <typename Read>
auto firstMatch(const SqlRows& rows, const QString& actionId, Read read) -> decltype(read(Json())) {
    for (const SqlRow& row : rows) {
        if (row.value(QStringLiteral("action_id")).toText() != actionId) continue;
        const SqlValue& stored = row.value(QStringLiteral("actions_json"));
        if (!stored.isText() || stored.toText().isEmpty()) continue;
        const Json steps = BoundedJson::parseText(stored.toText());
        if (steps.is_discarded() || !steps.is_array() || steps.empty() || !steps.front().is_object()) continue;
        // A row whose first step gives nothing doesn't end the search; later rows of the same
        // action still get their turn.
        if (auto found = read(steps.front())) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ActionRuleInfo> ActionStepReader::extractActionRuleInfo(const QString& actionsJson) {
    const Json steps = BoundedJson::parseText(actionsJson);
    if (steps.is_discarded() || !steps.is_array() || steps.empty() || !steps.front().is_object()) return std::nullopt;
    const Json& step = steps.front();
    ActionRuleInfo info;
    info.label = jsonMemberText(step, "_label");
    // _insert_entity is tested first, so a step holding both keys reads as a create rule.
    if (const auto insert = jsonMemberText(step, "_insert_entity")) {
        info.kind = QStringLiteral("create");
        info.insertTable = insert;
        // Missing or malformed fields still give a create rule, just without expressions; a value
        // that jsonScalarText gives no text for is left out.
        if (const auto fields = step.find("_insert_fields"); fields != step.end() && fields->is_object())
            for (auto it = fields->begin(); it != fields->end(); ++it)
                if (const auto text = jsonScalarText(it.value()))
                    info.fieldExpressions.append({QString::fromStdString(it.key()), *text});
        return info;
    }
    if (const auto remove = jsonMemberText(step, "_delete_entity")) {
        info.kind = QStringLiteral("delete");
        info.deleteTable = remove;
        info.deleteCondition = jsonMemberText(step, "_delete_where");
        return info;
    }
    return std::nullopt;
}

// Blank text counts as readable, since it holds no steps to lose. Otherwise only the decoding is
// tested, not whether the steps have a shape the extract functions understand.
bool ActionStepReader::readable(const QString& actionsJson) {
    return actionsJson.trimmed().isEmpty() || !BoundedJson::parseText(actionsJson).is_discarded();
}

std::optional<InsertActionInfo> ActionStepReader::extractInsertActionInfo(const SqlRows& rows,
                                                                          const QString& actionId) {
    return firstMatch(rows, actionId, [](const Json& step) -> std::optional<InsertActionInfo> {
        const auto entity = jsonMemberText(step, "_insert_entity");
        const auto fields = step.find("_insert_fields");
        // Stricter than extractActionRuleInfo: without a fields object the step is passed over and
        // the search goes on.
        if (!entity || fields == step.end() || !fields->is_object()) return std::nullopt;
        InsertActionInfo info;
        info.entityKey = *entity;
        for (auto it = fields->begin(); it != fields->end(); ++it)
            if (const auto text = jsonScalarText(it.value()))
                info.fieldExpressions.append({QString::fromStdString(it.key()), *text});
        info.repeatCount = jsonMemberText(step, "_repeat_n");
        return info;
    });
}

std::optional<TriggerInfo> ActionStepReader::extractActionInfo(const SqlRows& rows, const QString& actionId) {
    return firstMatch(rows, actionId, [](const Json& step) -> std::optional<TriggerInfo> {
        const auto target = jsonMemberText(step, "_target");
        const auto expr = jsonMemberText(step, "_expr");
        // Both keys are required. A step with _target but no _expr, such as a back-reference,
        // falls through to its SQL.
        if (target && expr) return TriggerInfo{*target, *expr};
        const auto sql = jsonMemberText(step, "sql");
        if (!sql) return std::nullopt;
        const auto parsed = parseTriggerSql(*sql);
        if (!parsed) return std::nullopt;
        // An expression already holding the editor form is kept as it is; otherwise its named
        // values are turned back into field references.
        const QString expression = parsed->expression.contains(QStringLiteral("{t}.\""))
                                       ? parsed->expression
                                       : fromActionExpr(parsed->expression);
        return TriggerInfo{parsed->column, expression};
    });
}

std::optional<TriggerSql> ActionStepReader::parseTriggerSql(const QString& sql) {
    // The column may contain doubled quotes, and the expression has to stay on one line and ends
    // at the first WHERE after it. SET "a""b" = :x + 1 WHERE gives the column a"b and the
    // expression :x + 1.
    static const QRegularExpression pattern(QStringLiteral(R"re(SET\s+"((?:[^"]|"")+)"\s*=\s*([^\r\n]+?)\s+WHERE)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(sql);
    if (!match.hasMatch()) return std::nullopt;
    return TriggerSql{match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\"")),
                      match.captured(2).trimmed()};
}

QString ActionStepReader::fromActionExpr(const QString& expression) {
    static const QRegularExpression parameter(QStringLiteral(R"(:([\p{L}_][\p{L}\p{N}_]*))"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    qsizetype copied = 0;
    for (auto it = parameter.globalMatch(expression); it.hasNext();) {
        const auto match = it.next();
        const QString name = match.captured(1);
        // Names starting with an underscore, such as :_id, are values of the engine and not
        // fields, so they stay. As copied isn't moved here, the next slice carries them over
        // unchanged: :price * :_id becomes {t}."price" * :_id.
        if (name.startsWith(QLatin1Char('_'))) continue;
        out += QStringView(expression).sliced(copied, match.capturedStart(0) - copied);
        out += QStringLiteral("{t}.") + quoteIdentifier(name);
        copied = match.capturedEnd(0);
    }
    // Adds what follows the last replaced name, or the whole expression when nothing was replaced.
    out += QStringView(expression).sliced(copied);
    return out;
}

}  // namespace builder
