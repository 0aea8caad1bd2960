/*
 * Supplies the import code with wording through the CsvImportMessages interface.
 */
#pragma once

#include "application/import/csv_import_types.h"

#include <QCoreApplication>

// The CSV import's row texts in the current language.
class LocalizedCsvImportMessages : public CsvImportMessages {
    // Gives tr() to a class without QObject; the class name is the translation context, so
    // renaming it loses existing translations.
    Q_DECLARE_TR_FUNCTIONS(LocalizedCsvImportMessages)
public:
    QString noMappedFields() const override;
    QString requiredValuesMissing(qint64 rowNumber, const QString& labels) const override;
    QString rowMessage(qint64 rowNumber, const QString& text) const override;
    QString resourceConflict(const QString& rules) const override;
};
