/*
 * Converts a form button between the dialog's Settings pane, its JSON Code pane and the result to
 * be stored, and composes the step of a button that fills a field. buildActionCode writes the
 * pane's state as JSON, and parseActionCode reads edited JSON back, taking several missing values
 * from the form. When the Settings pane is submitted instead, checkForm does the checking and
 * fromForm the copying. Both routes end in a FormActionResult.
 */
#include "application/builder/form_action_code.h"

#include "application/builder/builder_row_values.h"
#include "application/builder/field_expressions.h"
#include "application/builder/json_text.h"
#include "core/utils/bounded_json.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"

#include <nlohmann/json.hpp>

namespace builder {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text) { return text.toStdString(); }

bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

}  // namespace

void FormActionForm::setExpression(const QString& field, const QString& expression) {
    setFieldExpression(fieldExpressions, field, expression);
}

void FormActionForm::clearExpression(const QString& field) { clearFieldExpression(fieldExpressions, field); }

std::optional<QString> FormActionForm::expressionOf(const QString& field) const {
    return fieldExpressionOf(fieldExpressions, field);
}

QString FormActionCode::buildActionCode(const FormActionForm& form) {
    Json code = Json::object();
    code["action_id"] = MetaJson::textOrNull(form.actionId);
    code["label"] = utf8(form.label.trimmed());
    code["kind"] = form.kind == FormActionKind::createRecord ? "create_record" : "update_field";
    code["target_field"] = MetaJson::textOrNull(form.targetField);
    code["expr"] = MetaJson::textOrNull(form.expression);
    if (form.kind == FormActionKind::createRecord) {
        Json create = Json::object();
        create["entity"] = MetaJson::textOrNull(form.createTable);
        Json fields = Json::object();
        for (const auto& [field, expression] : form.fieldExpressions) fields[utf8(field)] = utf8(expression);
        create["fields"] = fields;
        // A count typed before repeating was switched off stays in the form but is written as
        // null.
        create["repeat_n"] = form.repeatOn ? MetaJson::textOrNull(form.repeatCount) : Json(nullptr);
        code["create"] = create;
    } else {
        code["create"] = nullptr;
    }
    code["show_in_form"] = form.showInForm;
    code["form_width"] = form.formWidth ? Json(*form.formWidth) : Json(nullptr);
    return QString::fromStdString(code.dump(2));
}

// Reads the members first and checks the rules of the button's kind last. Label, target,
// expression, visibility, width and id fall back to the form; the kind and the contents of
// "create" do not, so removing "create" from a create_record button ends in createNeedsTable.
std::variant<FormActionResult, FormActionCodeError> FormActionCode::parseActionCode(
    const QString& code, const FormActionForm& form, const std::function<QString(const QString&)>& newActionId) {
    const Json value = BoundedJson::parseText(code);
    if (value.is_discarded()) return FormActionCodeError::notJson;
    if (!value.is_object()) return FormActionCodeError::notObject;

    FormActionResult result;
    // The fallback is chosen before trimming, so a label read as blanks only is refused, not
    // replaced by the form's.
    result.label = jsonMemberText(value, "label").value_or(form.label).trimmed();
    if (result.label.isEmpty()) return FormActionCodeError::noLabel;
    // A missing or unknown kind counts as update_field, whatever the form's kind is.
    result.kind = jsonMemberText(value, "kind") == QStringLiteral("create_record") ? FormActionKind::createRecord
                                                                                   : FormActionKind::updateField;
    result.targetField = jsonMemberText(value, "target_field").value_or(form.targetField.value_or(QString()));
    result.expression = jsonMemberText(value, "expr").value_or(form.expression.value_or(QString()));
    if (const auto create = value.find("create"); create != value.end() && create->is_object()) {
        result.createTable = jsonMemberText(*create, "entity");
        // A null value becomes an empty expression, a scalar its text, and an object or array its
        // compact JSON text, so no entry is dropped.
        if (const auto fields = create->find("fields"); fields != create->end() && fields->is_object())
            for (auto it = fields->begin(); it != fields->end(); ++it)
                result.fieldExpressions.append(
                    {QString::fromStdString(it.key()),
                     it.value().is_null()
                         ? QString()
                         : jsonScalarText(it.value()).value_or(QString::fromStdString(it.value().dump()))});
        result.repeatCount = jsonMemberText(*create, "repeat_n");
    }
    // Visibility and width take the code's value only when it has the right JSON type; otherwise,
    // null included, the form's value stays.
    const auto show = value.find("show_in_form");
    result.showInForm = show != value.end() && show->is_boolean() ? show->get<bool>() : form.showInForm;
    const auto width = value.find("form_width");
    result.formWidth =
        width != value.end() && width->is_number() ? std::optional<double>(width->get<double>()) : form.formWidth;
    // The id in the code wins, then the form's. A new one is made only when both are missing, and
    // from the label read above, so the label must be settled first.
    if (const auto id = jsonMemberText(value, "action_id"))
        result.actionId = *id;
    else
        result.actionId = form.actionId ? *form.actionId : newActionId(result.label);

    if (result.kind == FormActionKind::updateField) {
        if (result.targetField.trimmed().isEmpty() || result.expression.trimmed().isEmpty())
            return FormActionCodeError::updateNeedsTargetAndExpr;
        return result;
    }
    if (blank(result.createTable)) return FormActionCodeError::createNeedsTable;
    // Repeating needs at least one field expression; without a repeat count a table alone is
    // enough.
    if (!blank(result.repeatCount) && !anyFieldExpression(result.fieldExpressions))
        return FormActionCodeError::createNeedsFields;
    return result;
}

// The first failing check decides the answer: a missing table gives incomplete even when the
// repeat count is missing too.
FormActionFormCheck FormActionCode::checkForm(const FormActionForm& form) {
    if (form.label.trimmed().isEmpty()) return FormActionFormCheck::incomplete;
    if (form.kind == FormActionKind::updateField) {
        if (!form.targetField || blank(form.expression)) return FormActionFormCheck::incomplete;
        return FormActionFormCheck::passes;
    }
    if (!form.createTable) return FormActionFormCheck::incomplete;
    if (form.repeatOn && blank(form.repeatCount)) return FormActionFormCheck::needsRepeatCount;
    if (form.repeatOn && !anyFieldExpression(form.fieldExpressions)) return FormActionFormCheck::needsFields;
    return FormActionFormCheck::passes;
}

FormActionResult FormActionCode::fromForm(const FormActionForm& form, const QString& actionId) {
    FormActionResult result;
    result.actionId = actionId;
    result.label = form.label.trimmed();
    result.targetField = form.targetField.value_or(QString());
    result.expression = form.expression.value_or(QString());
    result.kind = form.kind;
    result.createTable = form.createTable;
    result.fieldExpressions = form.fieldExpressions;
    // With repeating off the count is dropped, so a set repeatCount in the result means that the
    // button repeats.
    result.repeatCount = form.repeatOn ? form.repeatCount : std::nullopt;
    result.showInForm = form.showInForm;
    result.formWidth = form.formWidth;
    return result;
}

// The number is added to `base` and not to the last try: when base and base_2 are taken, the
// result is base_3, not base_2_3.
QString FormActionCode::newActionId(const QString& label, qint64 epochMs, const QSet<QString>& taken) {
    const QString base =
        QStringLiteral("btn_") + _safeKey(label.trimmed()) + QLatin1Char('_') + QString::number(epochMs);
    QString id = base;
    for (int n = 2; taken.contains(id); ++n) id = base + QLatin1Char('_') + QString::number(n);
    return id;
}

// The value for :_id is not put into the text; it has to be bound when the statement runs.
QString FormActionCode::fillFieldCondition(const EntityRow& table) {
    return quoteIdentifier(table.primaryKey) + QStringLiteral(" = :_id");
}

QString FormActionCode::fillFieldSql(const EntityRow& table, const QString& target, const QString& expression) {
    return UserSqlForms::fillUpdate(table.tableName, target, ActionStepJson::toActionExpr(expression),
                                    fillFieldCondition(table));
}

// Stores the target and the expression as given beside the finished SQL, in which the expression
// is already converted. The dump is compact, unlike the indented text of the Code pane.
QString FormActionCode::fillFieldJson(const EntityRow& table, const QString& target, const QString& expression) {
    Json step = Json::object();
    step["type"] = "sql";
    step["sql"] = utf8(fillFieldSql(table, target, expression));
    step["_target"] = utf8(target);
    step["_expr"] = utf8(expression);
    return QString::fromStdString(Json::array({step}).dump());
}

}  // namespace builder
