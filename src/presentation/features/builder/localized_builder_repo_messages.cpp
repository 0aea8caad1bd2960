/*
 * Gives each repository message as a translated text, with the name or error put in at %1. The
 * lookup happens on each call, so a text follows the translators installed at that moment.
 */
#include "presentation/features/builder/localized_builder_repo_messages.h"

QString LocalizedBuilderRepoMessages::invalidFieldName(const QString& name) const {
    // The limit counts bytes, not characters: 32 letters of two bytes each make 64 bytes, one too
    // many.
    return tr("Invalid field name: %1. Use letters, digits and underscores without spaces. The technical name must be "
              "no longer than 63 UTF-8 bytes; the display label may contain spaces.")
        .arg(name);
}

QString LocalizedBuilderRepoMessages::fieldAlreadyExists(const QString& name) const {
    return tr("Field \"%1\" already exists.").arg(name);
}

QString LocalizedBuilderRepoMessages::tableInUse(const QString& name) const {
    return tr("Table \"%1\" is already in use.").arg(name);
}

QString LocalizedBuilderRepoMessages::leftoverColumnBlocksRename(const QString& name) const {
    return tr("The table still holds the column \"%1\" of a deleted field. Remove that column before giving a field "
              "this name.")
        .arg(name);
}

QString LocalizedBuilderRepoMessages::invalidExpression(const QString& error) const {
    return tr("Invalid expression: %1").arg(error);
}

QString LocalizedBuilderRepoMessages::pathCountLabel() const { return tr("Count"); }

// The trailing space is part of the text, so a translation has to carry it too.
QString LocalizedBuilderRepoMessages::pathSumPrefix() const { return tr("Sum: "); }
