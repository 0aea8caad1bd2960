#pragma once

#include "application/builder/formula_token.h"

#include <QList>
#include <QString>

namespace builder {

// Turns the chips of the visual formula builder into one SQL expression.
class FormulaExpr {
public:
    // The chips' texts joined by one blank, after the automatic date
    // wrapping of a copy (the chips are not changed).
    static QString buildExprFromTokens(const QList<FormulaToken>& tokens);
    // The expression of a chip row: empty without chips, else the joined
    // texts normalised.
    static QString buildExpr(const QList<FormulaToken>& tokens);
    // Drops a root-table field and "=" right after THEN or ELSE (the "Then
    // field = value" idiom of the chips) and appends one " END" when there
    // are fewer ENDs than CASEs. Words and names inside quoted texts and
    // quoted names do not count.
    static QString normalizeCaseExpr(const QString& expression);
};

}  // namespace builder
