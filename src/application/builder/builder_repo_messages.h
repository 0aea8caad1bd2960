#pragma once

#include <QString>

// The user-visible texts of BuilderRepo. The builder passes a subclass that
// answers in the current language; this base gives plain English.
class BuilderRepoMessages {
public:
    virtual ~BuilderRepoMessages() = default;

    // A technical field name that FieldNamePolicy refuses.
    virtual QString invalidFieldName(const QString& name) const {
        return QStringLiteral("Invalid field name: ") + name +
               QStringLiteral(
                   ". Use letters, digits and underscores without spaces. The technical name must be no "
                   "longer than 63 UTF-8 bytes; the display label may contain spaces.");
    }
    // A rename onto the name of another field of the same entity.
    virtual QString fieldAlreadyExists(const QString& name) const {
        return QStringLiteral("Field \"") + name + QStringLiteral("\" already exists.");
    }
    // A new entity on a table that another entity or the system holds.
    virtual QString tableInUse(const QString& name) const {
        return QStringLiteral("Table \"") + name + QStringLiteral("\" is already in use.");
    }
    // A rename onto a name whose column a deleted field left in the table:
    // taking it over would show that field's old values.
    virtual QString leftoverColumnBlocksRename(const QString& name) const {
        return QStringLiteral("The table still holds the column \"") + name +
               QStringLiteral("\" of a deleted field. Remove that column before giving a field this name.");
    }
    // SQL typed in the builder that the check refused; `error` is the
    // database's message.
    virtual QString invalidExpression(const QString& error) const {
        return QStringLiteral("Invalid expression: ") + error;
    }
    // The labels of a collection's Count node and the prefix of its Sum
    // nodes in field-path trees.
    virtual QString pathCountLabel() const { return QStringLiteral("Count"); }
    virtual QString pathSumPrefix() const { return QStringLiteral("Sum: "); }
};
