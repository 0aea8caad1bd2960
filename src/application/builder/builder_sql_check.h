#pragma once

#include "application/builder/builder_repo_messages.h"

#include <QString>

#include <memory>
#include <optional>

class SqliteConnection;

namespace builder {

// The check of SQL typed in the builder before it is stored. Formulas,
// default formulas, rule conditions and action expressions are spliced
// into statements the record side runs; each is prepared here (never run)
// on the open connection in the very statement form the record side runs it
// in, under an authorizer active only for that prepare. An expression must
// stay one value: no comment that swallows the rest of the statement, no
// second column, no second statement, no write. The UPDATE statements the
// builder composes may write their one target column and nothing else.
//
// Each check gives none when the text is accepted, else the text to show:
// "Invalid expression: {error}" with the database's message. Texts already
// stored are read as they are; only what is about to be stored is checked.
class BuilderSqlCheck {
public:
    explicit BuilderSqlCheck(SqliteConnection& connection, std::shared_ptr<const BuilderRepoMessages> messages = {});

    // A formula of a calculated field of `tableName` ({t} form), as the
    // record list selects it; an explicit alias after it ("... AS name"),
    // which the record side keeps, is left out.
    std::optional<QString> formula(const QString& expression, const QString& tableName) const;
    // A validation rule's condition over a record of `tableName`.
    std::optional<QString> ruleCondition(const QString& condition, const QString& tableName) const;
    // An insert expression, a default formula or a repeat count, as the
    // action engine evaluates it (with i and n).
    std::optional<QString> insertExpression(const QString& expression) const;
    // The condition of a delete step over `tableName`.
    std::optional<QString> deleteCondition(const QString& condition, const QString& tableName) const;
    // A whole UPDATE statement the builder composed (fill field, trigger,
    // back-reference), after the action engine's rewrite of {t}."name": it
    // may write `column` of `tableName` only.
    std::optional<QString> updateStatement(const QString& sql, const QString& tableName, const QString& column) const;

private:
    std::optional<QString> readOnly(const QString& sql) const;
    std::optional<QString> refusal(const QString& error) const;

    SqliteConnection& m_connection;
    std::shared_ptr<const BuilderRepoMessages> m_messages;
};

}  // namespace builder
