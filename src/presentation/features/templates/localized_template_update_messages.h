/*
 * Declares the translated side of the template update messages, so code that works with the base
 * interface needs no knowledge of Qt's translation. The methods only format what they are given:
 * the decision which message applies, and the counts and joined name lists, come from the caller.
 */
#pragma once

#include "application/templates/template_update_messages.h"

#include <QCoreApplication>

// The template update's messages in the current language.
class LocalizedTemplateUpdateMessages : public TemplateUpdateMessages {
    // Adds a static tr to the class without Q_OBJECT. The name given here is the translation
    // context, so it has to match the one in the translation files, or the lookups fall back to
    // the English source text.
    Q_DECLARE_TR_FUNCTIONS(LocalizedTemplateUpdateMessages)
public:
    QString differentProduct() const override;
    QString differentTemplate() const override;
    QString versionNotNewer() const override;
    QString safeLineMissing() const override;
    QString localFingerprintMissing() const override;
    QString structureDiverged() const override;
    QString sameVersionRestore() const override;
    QString familyMismatchExpert() const override;
    QString fingerprintMismatchExpert() const override;
    QString expertMayOverwriteMeta() const override;
    QString oldPublisherPayload() const override;
    QString extraTablesKept(int count) const override;
    QString extraColumnsKept(int count) const override;
    QString incompleteMetaPayload(const QString& sections) const override;
    QString undeclaredMetaPayloadSections(const QString& sections) const override;
    QString incompatibleFieldType(const QString& table, const QString& field) const override;
    QString missingEntityTable(const QString& table, const QString& entity) const override;
    QString missingRequiredMetaField(const QString& table, const QString& field) const override;
    QString cannotAddRequiredFieldWithoutDefault(const QString& table, const QString& field) const override;
    QString updateLogNotWritten(const QString& details) const override;
    // The shared middle part of the two messages below; it has no lead-in and no full stop.
    QString userMetaList(const QString& entities, const QString& fields) const override;
    QString userMetaKept(const QString& entities, const QString& fields) const override;
    QString userMetaReplaced(const QString& entities, const QString& fields) const override;
    QString seedRowsKeptUserRecords(int count, const QString& keys) const override;
    QString seedRowsKeptEdited(int count, const QString& keys) const override;
    QString seedRowsKeptUnrecorded(int count, const QString& keys) const override;
};
