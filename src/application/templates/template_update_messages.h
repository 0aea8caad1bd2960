#pragma once

#include <QString>
#include <QStringList>

// The texts a template structure update puts into its preview's errors and
// warnings and into its result. English here; the update dialog passes a
// subclass that answers in the current language. `table`/`field` texts are
// names from the package or the database; `sections` is a list of table
// names already joined by ", ".
class TemplateUpdateMessages {
public:
    virtual ~TemplateUpdateMessages() = default;

    // "entities: a, b; fields: c.d" with the parts that are not empty.
    virtual QString userMetaList(const QString& entities, const QString& fields) const {
        QStringList parts;
        if (!entities.isEmpty()) parts << QStringLiteral("entities: ") + entities;
        if (!fields.isEmpty()) parts << QStringLiteral("fields: ") + fields;
        return parts.join(QStringLiteral("; "));
    }

    virtual QString differentProduct() const { return QStringLiteral("This DB belongs to another product."); }
    virtual QString differentTemplate() const { return QStringLiteral("This DB was created from another template."); }
    virtual QString versionNotNewer() const {
        return QStringLiteral("Selected template version is not newer than the installed DB version.");
    }
    virtual QString safeLineMissing() const {
        return QStringLiteral("This template version has no safe update line.");
    }
    virtual QString localFingerprintMissing() const {
        return QStringLiteral("Current DB has no template line fingerprint. Use expert mode.");
    }
    virtual QString structureDiverged() const {
        return QStringLiteral("DB structure diverged from the expected template version.");
    }
    virtual QString sameVersionRestore() const {
        return QStringLiteral(
            "The same template version is selected. Metadata will be restored over the current DB.");
    }
    virtual QString familyMismatchExpert() const {
        return QStringLiteral(
            "Template family does not match. Expert Override will be allowed only after additional confirmation.");
    }
    virtual QString fingerprintMismatchExpert() const {
        return QStringLiteral(
            "Fingerprint line does not match. Template-owned metadata will be forcibly overwritten.");
    }
    virtual QString expertMayOverwriteMeta() const {
        return QStringLiteral("Expert mode may overwrite manual changes in metadata tables.");
    }
    virtual QString oldPublisherPayload() const {
        return QStringLiteral("Template was published by an older app version: replaceable metadata payload "
                              "completeness is not confirmed.");
    }
    virtual QString extraTablesKept(int count) const {
        return QStringLiteral("The DB has extra tables: ") + QString::number(count) +
               QStringLiteral(". They will be kept.");
    }
    virtual QString extraColumnsKept(int count) const {
        return QStringLiteral("The DB has extra fields: ") + QString::number(count) +
               QStringLiteral(". They will be kept.");
    }
    virtual QString incompleteMetaPayload(const QString& sections) const {
        return QStringLiteral("Template metadata payload is incomplete. Missing sections: ") + sections +
               QStringLiteral(".");
    }
    virtual QString undeclaredMetaPayloadSections(const QString& sections) const {
        return QStringLiteral("Payload contains extra replaceable metadata sections outside manifest: ") + sections +
               QStringLiteral(".");
    }
    virtual QString incompatibleFieldType(const QString& table, const QString& field) const {
        return QStringLiteral("Field \"%1.%2\" type is incompatible with the template.").arg(table, field);
    }
    virtual QString missingEntityTable(const QString& table, const QString& entity) const {
        return QStringLiteral("Table \"%1\" for entity \"%2\" is missing in the DB and in the template.")
            .arg(table, entity);
    }
    virtual QString missingRequiredMetaField(const QString& table, const QString& field) const {
        return QStringLiteral("Field \"%1.%2\" required by template metadata is missing in the DB.").arg(table, field);
    }
    virtual QString cannotAddRequiredFieldWithoutDefault(const QString& table, const QString& field) const {
        return QStringLiteral("Cannot add required field \"%1.%2\" without default to a non-empty table.")
            .arg(table, field);
    }
    // The user's own entities and fields (each list joined by ", ", either
    // may be empty) that a safe update keeps beside the template's rows.
    virtual QString userMetaKept(const QString& entities, const QString& fields) const {
        return QStringLiteral("Your own metadata will be kept: ") + userMetaList(entities, fields) +
               QStringLiteral(".");
    }
    // The same, replaced by an expert override.
    virtual QString userMetaReplaced(const QString& entities, const QString& fields) const {
        return QStringLiteral("Expert override will replace your own metadata: ") + userMetaList(entities, fields) +
               QStringLiteral(".");
    }
    // Seed rows an update leaves out, `count` of them, with `keys` ("table:
    // key, key; table: key"): records of the DB's own under a seed key...
    virtual QString seedRowsKeptUserRecords(int count, const QString& keys) const {
        return QStringLiteral("Seed rows skipped: %1. This DB has its own records under their keys (%2); they will "
                              "be kept.")
            .arg(count)
            .arg(keys);
    }
    // ...seed rows changed in this DB since the template wrote them...
    virtual QString seedRowsKeptEdited(int count, const QString& keys) const {
        return QStringLiteral("Seed rows skipped: %1. They were changed in this DB after the template wrote them "
                              "(%2); they will be kept.")
            .arg(count)
            .arg(keys);
    }
    // ...and, in a DB that does not record which rows its template wrote,
    // every existing record under a seed key.
    virtual QString seedRowsKeptUnrecorded(int count, const QString& keys) const {
        return QStringLiteral("Seed rows skipped: %1. This DB does not record which rows its template wrote (it "
                              "was installed by an earlier version), so existing records under seed keys will be "
                              "kept (%2).")
            .arg(count)
            .arg(keys);
    }
    // The update is committed but its log file failed; `details` is the
    // failure's text.
    virtual QString updateLogNotWritten(const QString& details) const {
        return QStringLiteral("The update log could not be written: ") + details;
    }
};
