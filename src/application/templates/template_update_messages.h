#pragma once

#include <QString>

// The texts a template structure update puts into its preview's errors and
// warnings and into its result. English here; the update dialog passes a
// subclass that answers in the current language. `table`/`field` texts are
// names from the package or the database; `sections` is a list of table
// names already joined by ", ".
class TemplateUpdateMessages {
public:
    virtual ~TemplateUpdateMessages() = default;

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
    // The update is committed but its log file failed; `details` is the
    // failure's text.
    virtual QString updateLogNotWritten(const QString& details) const {
        return QStringLiteral("The update log could not be written: ") + details;
    }
};
