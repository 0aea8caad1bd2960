#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/collection_relation_meta.h"
#include "domain/meta/entity_meta.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The search of the find-and-attach dialog: which columns label a child,
// which are searched, and the test of the loaded rows against the typed
// text. The text tests are those of the browser's row search.
class RelationSearch {
public:
    // Labels by child key (the key's text).
    using Labels = QHash<QString, QString>;

    static bool relationSearchIsNumericLike(const QString& text);
    static bool relationSearchContainsNonAscii(const QString& text);
    // Spaces removed, "," read as ".".
    static QString relationSearchNormalizeNumeric(const QString& text);

    // The entries that are not blank after trimming, each once, first
    // occurrence first (entries are not trimmed).
    static QStringList orderedUnique(const QStringList& names);
    // Plain names of fields of the child: the relation's display fields,
    // else its fixed preset's columns, else the key field (or the key
    // column when the key field names no field).
    static QStringList displayColumns(const EntityMeta& child, const CollectionRelationMeta& relation);
    // The child's search fields (its key field when it has none), then the
    // display columns; fields shown as secrets ("pass") are never searched.
    static QStringList searchFields(const EntityMeta& child, const QStringList& displayColumns);
    // The key column, the display columns and the search fields.
    static QStringList columnsRead(const EntityMeta& child, const QStringList& displayColumns,
                                   const QStringList& searchFields);

    // The rows whose label or one of whose search fields contains the text
    // (ignoring case; a number-like text also in the numeric normal form),
    // in their order. All rows for an empty text.
    static QList<SqlRow> relationSearchPostFilterRows(const QList<SqlRow>& rows, const QStringList& searchFields,
                                                      const QString& text, bool numericLike, const Labels& labels,
                                                      const QString& keyColumn);
};
