#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Keeps the rows of a list in which some shown cell contains a text, the
// test made in SQL so that rows that fail it are never read. A cell is the
// column's value as text, case-folded (the casefold SQL function); a lookup
// cell shows its target's label where the target has one, else the raw key.
struct GridTextFilter {
    // Label facts of one lookup column, worked out from the labels of the
    // target entity.
    struct LookupLabels {
        // Keys whose label contains the needle.
        SqlArgs matching;
        // Every key that has a label: the others show their raw key.
        SqlArgs labelled;
    };

    // The case-folded text looked for.
    QString needle;
    // For a number-like text: the needle without blanks and with "," read as
    // "."; a cell also matches when its text, treated the same way, holds it.
    std::optional<QString> numericNeedle;
    // The shown columns; blank names and names the entity cannot select are
    // passed over.
    QStringList columns;
    // Lookup columns among `columns`, by column name.
    QHash<QString, LookupLabels> lookups;

    // The condition over the alias "t" with its arguments appended; none
    // when no column can hold the text, so that no row matches.
    std::optional<QString> compile(const EntityMeta& entity, const QStringList& tableColumns, SqlArgs& args) const;

    // Case folding and the number-like form, as the SQL side applies them.
    static QString fold(const QString& text) { return text.toCaseFolded(); }
    static QString numericForm(const QString& text);

    // The SQL tests of one cell, each with one bound needle: the text of
    // `textExpr`, case folded, contains it; the same text without blanks and
    // with "," read as "." contains it.
    static QString containsSql(const QString& textExpr);
    static QString numericContainsSql(const QString& textExpr);
};
