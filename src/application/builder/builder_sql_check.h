#pragma once

#include "application/builder/builder_repo_messages.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SqliteConnection;
struct SqlCheckRule;

namespace builder {

// The check of SQL typed in the builder before it is stored. Formulas,
// default formulas, rule conditions and action expressions enter the
// statements the record side runs in the one form UserSqlForms gives them;
// each check prepares (never runs) exactly that statement on the open
// connection, under an authorizer active only for that prepare, with its
// placeholders left unbound (NULL). Before that the text is prepared as the
// first of two columns in the same context (UserSqlCheck::checkValue): it
// must stay one value, with no comment that swallows the rest of the
// statement, no second column or clause, no second statement and no write.
// The UPDATE statements the builder composes may write their one target
// column and nothing else, its DELETE statements rows of their one table.
//
// Each check gives none when the text is accepted, else the text to show:
// "Invalid expression: {error}" with the database's message. Texts already
// stored are read as they are; only what is about to be stored is checked.
class BuilderSqlCheck {
public:
    explicit BuilderSqlCheck(SqliteConnection& connection, std::shared_ptr<const BuilderRepoMessages> messages = {});

    // A formula of a calculated field of `tableName` ({t} form), as the
    // record list selects it, with or without an explicit alias
    // ("... AS name") after it.
    std::optional<QString> formula(const QString& expression, const QString& tableName) const;
    // A validation rule's condition over a record of `tableName`.
    std::optional<QString> ruleCondition(const QString& condition, const QString& tableName,
                                         const QString& primaryKey = QStringLiteral("id")) const;
    // An insert expression, a default formula or a repeat count, as the
    // action engine evaluates it (with i and n).
    std::optional<QString> insertExpression(const QString& expression) const;
    // The condition of a delete step over `tableName`: the step itself and
    // the selection of the records it removes.
    std::optional<QString> deleteCondition(const QString& condition, const QString& tableName,
                                           const QString& primaryKey = QStringLiteral("id")) const;
    // The expression ({t} form) of a "Fill field" button or a field trigger,
    // in the step UserSqlForms::fillUpdate composes: it may write `column`
    // of `tableName` only. `condition` is the builder's own.
    std::optional<QString> fillField(const QString& tableName, const QString& column, const QString& expression,
                                     const QString& condition) const;
    // A whole UPDATE statement the builder composed from names only (the
    // back-reference), after the action engine's rewrite of {t}."name": it
    // may write `column` of `tableName` only.
    std::optional<QString> updateStatement(const QString& sql, const QString& tableName, const QString& column) const;

private:
    // Runs the checks of `body`; their failure as the text to show.
    std::optional<QString> checked(const std::function<void()>& body) const;
    void value(const QString& expression, const QString& from) const;
    void statement(const QString& sql, const SqlCheckRule& rule) const;

    SqliteConnection& m_connection;
    std::shared_ptr<const BuilderRepoMessages> m_messages;
};

}  // namespace builder
