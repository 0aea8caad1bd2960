#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/formula_token.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

namespace builder {

// One button of a token tab of the formula builder.
struct FormulaTokenButton {
    enum class Action {
        // Adds `token` as it is.
        add,
        // Asks for a number ("Enter number") and adds it as a number block.
        askNumber,
        // Asks for a text ("Enter text") and adds it quoted.
        askText,
        // Asks for a date field ("Date field") and adds `datePartFormat` of it.
        askDatePart,
        // The "Date + modifiers" block.
        askDateModifiers,
    };
    QString label;
    Action action = Action::add;
    FormulaToken token;
    QString datePartFormat;
    FormulaValueType datePartType = FormulaValueType::unknown;
};

// The blocks of the formula builder's Calculate, Logic and Text/Date tabs,
// in the current language, and the blocks made from the answers of their
// prompts.
class FormulaTokenCatalog {
    Q_DECLARE_TR_FUNCTIONS(builder::FormulaTokenCatalog)
public:
    // The nine logic words: If, Then, Else, End, Is null?, Is not null?,
    // And, Or, Not.
    static QList<FormulaToken> logic();
    static QList<FormulaTokenButton> calculateTab();
    static QList<FormulaTokenButton> logicTab();
    static QList<FormulaTokenButton> textDateTab();

    // A typed number, trimmed and unchecked.
    static FormulaToken numberToken(const QString& typed);
    // A typed text, trimmed, between single quotes with its quotes doubled.
    static FormulaToken textToken(const QString& typed);
    // A part of a date field: the button's label with the field's label in
    // parentheses, strftime of the field (in local time for a zoned field).
    static FormulaToken datePartToken(const FormulaTokenButton& button, const FieldRow& field);
    // The block of a field of the current table.
    static FormulaToken fieldToken(const FieldRow& field);
    // A field of the current record in the {t} form.
    static QString fieldRef(const QString& name);
    // "Date(" in the current language, the start of a "Date + modifiers"
    // chip.
    static QString dateModifiersLabelPrefix();
};

}  // namespace builder
