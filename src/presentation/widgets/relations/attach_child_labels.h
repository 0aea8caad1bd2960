#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/relations/relation_search.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// The labels of the children the find-and-attach dialog offers: the texts
// of the display columns joined by " • ". A lookup column shows its
// target's label, read with the rows under
// EntityRepoLookupQuery::labelColumn; the other columns their value as the
// field shows it. Made on the UI thread (for the language), used anywhere.
class AttachChildLabels {
public:
    AttachChildLabels(EntityMeta child, QStringList displayColumns, DisplayDateContext dates, QString localeTag);

    // The lookup display columns, each with its own lookup's label path.
    static QList<QPair<QString, QString>> lookupColumns(const EntityMeta& child, const QStringList& columns);

    // One value as its column's field shows it: dates in the display
    // form, the secret's mask, money and int_sep; the value's text
    // otherwise; "" for null.
    QString formatByField(const QString& column, const SqlValue& value) const;
    // The label of each row with a key, by the key's text.
    RelationSearch::Labels labelsFromColumns(const QList<SqlRow>& rows) const;
    // The label of one row (its display texts joined).
    QString labelOf(const SqlRow& row) const;

    // Whether a label may contain `text` (trimmed) where no stored value of
    // its row and no lookup label does, so that only the label as composed
    // here can tell: the text holds the " • " between two texts, or a column
    // shown otherwise than stored (a date, money, int_sep, a secret's mask)
    // could show it. False whenever the stored values decide.
    bool labelMayHoldMore(const QString& text, bool numericLike) const;

private:
    // A field shown otherwise than its stored text.
    static bool formatted(const FieldMeta& field);
    // The display format that changes how a value shows ("pass", "money",
    // "int_sep"); empty for any other.
    static QString shownFormat(const FieldMeta& field);

    EntityMeta m_child;
    QStringList m_columns;
    QSet<QString> m_lookupColumns;
    DisplayDateContext m_dates;
    QString m_localeTag;
    // Whether a display column is formatted, and every character (lower
    // case) that its shown texts can hold.
    bool m_formatted = false;
    QSet<QChar> m_shownChars;
};
