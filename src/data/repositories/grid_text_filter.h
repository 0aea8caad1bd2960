#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class EntityRepo;

// Keeps the rows of a list in which some shown cell contains a text, the
// test made in SQL so that rows that fail it are never read. A cell is the
// column's value as text, case-folded (the casefold SQL function); a lookup
// cell shows its target's label where the target has one, else the raw key.
// A lookup cell's label is read by a sub-select of the one looked-up record
// (a key lookup per row tested), so the test costs the same whatever the
// size of the looked-up table.
struct GridTextFilter {
    // Where the label of one lookup column's key comes from: the looked-up
    // table with the joins its label needs, the key column of that table and
    // the label expression (NULL when the record has no label), all over
    // aliases of their own that leave "t" to the listed table.
    struct LookupLabel {
        QString from;
        QString key;
        QString label;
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
    QHash<QString, LookupLabel> lookups;

    // The label source of a lookup column whose keys are those of `target`,
    // labelled by `labelPath` as EntityRepo::resolveLabels labels them.
    static LookupLabel lookupLabel(EntityRepo& repo, const EntityMeta& target, const QString& labelPath);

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
