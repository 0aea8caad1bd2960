#pragma once

#include <QString>

// The statements into which SQL a user wrote enters, one form per kind of
// user SQL. The builder's check prepares the very text made here and the
// record side and the action engine run it, so what was checked is what
// runs. An expression always enters as "(<expr>\n)" and a condition as
// "(<cond>\n)": the closing parenthesis stands on a line of its own, so a
// trailing "--" comment ends inside them, and a text that closes them early
// no longer parses where it is checked.
class UserSqlForms {
public:
    // "(<text>\n)".
    static QString enclosed(const QString& text);

    // A calculated field's select expression: the expression, and the one
    // name of an explicit "AS name" after it (empty when there is none). An
    // "AS" followed by anything but exactly one name stays in the expression.
    struct Formula {
        QString expression;
        QString alias;
    };
    static Formula splitFormula(const QString& selectExpr);
    // A formula in a select list over the record alias `alias`: "(<expr>\n)
    // AS <its own alias, else "name">", {t} naming the record.
    static QString formulaColumn(const QString& selectExpr, const QString& alias, const QString& name);
    // A formula as a value (filters, sorting, searching): "(<expr>\n)".
    static QString formulaValue(const QString& selectExpr, const QString& alias);

    // An edit rule's condition (t."name" form) tested on one record of
    // `tableName` (alias t), the record's key bound to the one placeholder.
    static QString ruleHit(const QString& tableName, const QString& primaryKey, const QString& condition);
    // The same condition over a record given as a derived table `source`
    // (alias t).
    static QString ruleHitOver(const QString& source, const QString& condition);
    // An insert expression, a default formula or a repeat count in the
    // placeholder form, evaluated with the repetition's i and n bound last.
    static QString insertValue(const QString& expression);
    // The one step of a "Fill field" button or a field trigger: the
    // expression written to `column` of the records `condition` (composed by
    // the builder, not the user) picks.
    static QString fillUpdate(const QString& tableName, const QString& column, const QString& expression,
                              const QString& condition);
    // A delete step over the records the user's condition picks.
    static QString deleteWhere(const QString& tableName, const QString& condition);
    // The keys of the records a stored step's condition picks, as "id".
    static QString idsWhere(const QString& tableName, const QString& primaryKey, const QString& condition);
};
