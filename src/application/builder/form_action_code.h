#pragma once

#include "application/builder/action_step_json.h"
#include "application/builder/builder_entity_row.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace builder {

// The two kinds of form button.
enum class FormActionKind { updateField, createRecord };

// What the button dialog gives.
struct FormActionResult {
    QString actionId;
    QString label;
    // Empty when none.
    QString targetField;
    QString expression;
    FormActionKind kind = FormActionKind::updateField;
    std::optional<QString> createTable;
    FieldExpressions fieldExpressions;
    std::optional<QString> repeatCount;
    bool showInForm = true;
    std::optional<double> formWidth;

    bool operator==(const FormActionResult&) const = default;
};

// The button dialog's Settings pane as it stands.
struct FormActionForm {
    // None for a button not stored yet.
    std::optional<QString> actionId;
    QString label;
    FormActionKind kind = FormActionKind::updateField;
    std::optional<QString> targetField;
    std::optional<QString> expression;
    bool showInForm = true;
    std::optional<double> formWidth;
    std::optional<QString> createTable;
    FieldExpressions fieldExpressions;
    bool repeatOn = false;
    std::optional<QString> repeatCount;

    // Sets a field's expression in its place, or last for a new field.
    void setExpression(const QString& field, const QString& expression);
    void clearExpression(const QString& field);
    std::optional<QString> expressionOf(const QString& field) const;
};

// Why the edited Code pane gives no button.
enum class FormActionCodeError {
    notJson,
    notObject,
    noLabel,
    updateNeedsTargetAndExpr,
    createNeedsTable,
    createNeedsFields
};

// What the Settings pane's own checks at submit say.
enum class FormActionFormCheck { passes, incomplete, needsRepeatCount, needsFields };

// Why a button cannot be stored although it reads well: its SQL is refused,
// its table does not exist, or its constant repeat count is above the
// engine's limit.
struct FormActionRefusal {
    enum class Kind { sql, unknownTable, repeatTooLarge };
    Kind kind = Kind::sql;
    // The check's message for `sql`.
    QString message;

    bool operator==(const FormActionRefusal&) const = default;
};

// The button dialog's logic without widgets, and the steps of a "Fill
// field" button.
class FormActionCode {
public:
    // The Code pane's object, indented by two blanks.
    static QString buildActionCode(const FormActionForm& form);
    // The button the edited Code pane holds; `newActionId` makes the id of a
    // button stored under none.
    static std::variant<FormActionResult, FormActionCodeError> parseActionCode(
        const QString& code, const FormActionForm& form, const std::function<QString(const QString&)>& newActionId);
    static FormActionFormCheck checkForm(const FormActionForm& form);
    static FormActionResult fromForm(const FormActionForm& form, const QString& actionId);

    // "btn_" + the safe key of the trimmed title + "_" + `epochMs`; when
    // that id is taken, "_2", "_3", ... after it until one is free.
    static QString newActionId(const QString& label, qint64 epochMs, const QSet<QString>& taken);
    // The records a "Fill field" button on `table` writes: the one it is
    // pressed on.
    static QString fillFieldCondition(const EntityRow& table);
    // The one step of a "Fill field" button on `table`.
    static QString fillFieldSql(const EntityRow& table, const QString& target, const QString& expression);
    static QString fillFieldJson(const EntityRow& table, const QString& target, const QString& expression);
};

}  // namespace builder
