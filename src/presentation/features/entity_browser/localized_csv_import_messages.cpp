/*
 * Builds each text with tr() at the moment of the call, so it follows the translators installed
 * then.
 */
#include "presentation/features/entity_browser/localized_csv_import_messages.h"

QString LocalizedCsvImportMessages::noMappedFields() const { return tr("No mapped fields."); }

QString LocalizedCsvImportMessages::requiredValuesMissing(qint64 rowNumber, const QString& labels) const {
    // The labels go in last, so a "%1" inside them is not replaced by the row number.
    return tr("Row %1: required values are missing (%2).").arg(rowNumber).arg(labels);
}

QString LocalizedCsvImportMessages::rowMessage(qint64 rowNumber, const QString& text) const {
    return tr("Row %1: %2").arg(rowNumber).arg(text);
}

QString LocalizedCsvImportMessages::resourceConflict(const QString& rules) const {
    return tr("Resource conflict: ") + rules;
}
