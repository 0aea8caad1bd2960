/*
 * Turns the outcomes of a template update check into sentences in the interface language. Each
 * method is const and keeps no state, so a text follows the translator installed at the time of
 * the call. Fixed sentences are translated whole; counts, names and lists are either appended
 * between translated pieces or put into numbered markers. The two messages about the user's own
 * metadata share userMetaList for their middle part.
 */
#include "presentation/features/templates/localized_template_update_messages.h"

QString LocalizedTemplateUpdateMessages::differentProduct() const { return tr("This DB belongs to another product."); }

QString LocalizedTemplateUpdateMessages::differentTemplate() const {
    return tr("This DB was created from another template.");
}

QString LocalizedTemplateUpdateMessages::versionNotNewer() const {
    return tr("Selected template version is not newer than the installed DB version.");
}

QString LocalizedTemplateUpdateMessages::safeLineMissing() const {
    return tr("This template version has no safe update line.");
}

QString LocalizedTemplateUpdateMessages::localFingerprintMissing() const {
    return tr("Current DB has no template line fingerprint. Use expert mode.");
}

QString LocalizedTemplateUpdateMessages::structureDiverged() const {
    return tr("DB structure diverged from the expected template version.");
}

QString LocalizedTemplateUpdateMessages::sameVersionRestore() const {
    return tr("The same template version is selected. Metadata will be restored over the current DB.");
}

QString LocalizedTemplateUpdateMessages::familyMismatchExpert() const {
    return tr("Template family does not match. Expert Override will be allowed only after additional confirmation.");
}

QString LocalizedTemplateUpdateMessages::fingerprintMismatchExpert() const {
    return tr("Fingerprint line does not match. Template-owned metadata will be forcibly overwritten.");
}

QString LocalizedTemplateUpdateMessages::expertMayOverwriteMeta() const {
    return tr("Expert mode may overwrite manual changes in metadata tables.");
}

QString LocalizedTemplateUpdateMessages::oldPublisherPayload() const {
    // The two literals join into one source string before tr sees them. That whole string is the
    // lookup key, so changing a character in either half loses the existing translation.
    return tr("Template was published by an older app version: replaceable metadata payload completeness is not "
              "confirmed.");
}

QString LocalizedTemplateUpdateMessages::extraTablesKept(int count) const {
    // The sentence is translated in two pieces around the number: a count of 3 gives "The DB has
    // extra tables: 3. They will be kept."
    return tr("The DB has extra tables: ") + QString::number(count) + tr(". They will be kept.");
}

QString LocalizedTemplateUpdateMessages::extraColumnsKept(int count) const {
    return tr("The DB has extra fields: ") + QString::number(count) + tr(". They will be kept.");
}

QString LocalizedTemplateUpdateMessages::incompleteMetaPayload(const QString& sections) const {
    // The closing full stop stays outside the translated text, so a translation must not end with
    // one of its own.
    return tr("Template metadata payload is incomplete. Missing sections: ") + sections + QStringLiteral(".");
}

QString LocalizedTemplateUpdateMessages::undeclaredMetaPayloadSections(const QString& sections) const {
    return tr("Payload contains extra replaceable metadata sections outside manifest: ") + sections +
           QStringLiteral(".");
}

// The quoted "table.field" pair goes in as one argument, so a name holding
// "%1" or "%2" stays as it is.
QString LocalizedTemplateUpdateMessages::incompatibleFieldType(const QString& table, const QString& field) const {
    return tr("Field %1 type is incompatible with the template.").arg(u'"' + table + u'.' + field + u'"');
}

QString LocalizedTemplateUpdateMessages::missingEntityTable(const QString& table, const QString& entity) const {
    // Both values go into a single arg call, which fills the markers in one pass. With two chained
    // calls a table named "a%2" would have its own "%2" replaced by the entity.
    return tr("Table %1 for entity %2 is missing in the DB and in the template.")
        .arg(u'"' + table + u'"', u'"' + entity + u'"');
}

QString LocalizedTemplateUpdateMessages::missingRequiredMetaField(const QString& table, const QString& field) const {
    return tr("Field %1 required by template metadata is missing in the DB.").arg(u'"' + table + u'.' + field + u'"');
}

QString LocalizedTemplateUpdateMessages::cannotAddRequiredFieldWithoutDefault(const QString& table,
                                                                               const QString& field) const {
    // Table "orders" and field "total" show up as "orders.total" inside one pair of quotes.
    return tr("Cannot add required field %1 without default to a non-empty table.")
        .arg(u'"' + table + u'.' + field + u'"');
}

QString LocalizedTemplateUpdateMessages::updateLogNotWritten(const QString& details) const {
    return tr("The update log could not be written: ") + details;
}

// Names only the groups that have content. Entities "a" and fields "b.c" give "entities: a;
// fields: b.c"; with one group empty there is no separator, and with both empty the result is an
// empty string.
QString LocalizedTemplateUpdateMessages::userMetaList(const QString& entities, const QString& fields) const {
    QStringList parts;
    if (!entities.isEmpty()) parts << tr("entities: ") + entities;
    if (!fields.isEmpty()) parts << tr("fields: ") + fields;
    return parts.join(QStringLiteral("; "));
}

QString LocalizedTemplateUpdateMessages::userMetaKept(const QString& entities, const QString& fields) const {
    return tr("Your own metadata will be kept: ") + userMetaList(entities, fields) + QStringLiteral(".");
}

QString LocalizedTemplateUpdateMessages::userMetaReplaced(const QString& entities, const QString& fields) const {
    return tr("Expert override will replace your own metadata: ") + userMetaList(entities, fields) +
           QStringLiteral(".");
}

// The count goes in first and the keys last. A number cannot bring in a new marker, and nothing is
// substituted after the keys, so a key holding "%1" is shown as it is. The order of the two arg
// calls must stay, because each call fills the lowest marker left.
QString LocalizedTemplateUpdateMessages::seedRowsKeptUserRecords(int count, const QString& keys) const {
    return tr("Seed rows skipped: %1. This DB has its own records under their keys (%2); they will be kept.")
        .arg(count)
        .arg(keys);
}

// Covers rows the template itself wrote and that were changed later, as opposed to records the
// user made under the same key. Count and keys are filled in the same order as above.
QString LocalizedTemplateUpdateMessages::seedRowsKeptEdited(int count, const QString& keys) const {
    return tr("Seed rows skipped: %1. They were changed in this DB after the template wrote them (%2); they will be "
              "kept.")
        .arg(count)
        .arg(keys);
}

// Used when the origin of the rows is unknown, so the text claims neither that the user made them
// nor that they were edited.
QString LocalizedTemplateUpdateMessages::seedRowsKeptUnrecorded(int count, const QString& keys) const {
    return tr("Seed rows skipped: %1. This DB does not record which rows its template wrote (it was installed by an "
              "earlier version), so existing records under seed keys will be kept (%2).")
        .arg(count)
        .arg(keys);
}
