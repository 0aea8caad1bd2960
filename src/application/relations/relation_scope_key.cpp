/*
 * Joins the parts that identify a relation into one text key.
 */
#include "application/relations/relation_scope_key.h"

#include <QStringList>

QString relationScopeKey(const QString& parentEntityKey, const CollectionRelationMeta& relation) {
    const RelationVia via = relation.via.value_or(RelationVia{});
    // The order and number of parts must stay fixed, or presets kept under existing keys would no
    // longer be found.
    return QStringList{QStringLiteral("rel"),
                       parentEntityKey,
                       relation.childEntity,
                       relation.foreignKeyInChild,
                       relation.parentField.value_or(QString()),
                       via.viaEntity,
                       via.viaParentField,
                       via.viaChildField}
        .join(QLatin1Char('|'));
}
