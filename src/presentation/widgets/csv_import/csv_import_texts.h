/*
 * Collects the wording of the CSV import in static functions, so the flow and its dialogs need no
 * instance and share one translation context. Each tr() text is looked up when its function is
 * called, so a later call follows a language change while a string already handed out does not.
 * Values are either filled into numbered placeholders or appended after a translated label.
 */
#pragma once

#include "core/utils/csv_reader.h"

#include <QCoreApplication>
#include <QString>

// The texts of the CSV import flow and its dialogs, in the current language.
class CsvImportTexts {
    // Supplies a static tr() for a class that is not a QObject. The macro ends in a private
    // section, so the public: after it is needed. The English literals are the lookup keys, so
    // editing one detaches it from its existing translations.
    Q_DECLARE_TR_FUNCTIONS(CsvImportTexts)
public:
    static QString fileTypeName() { return tr("CSV"); }
    static QString csvEmpty() { return tr("CSV is empty."); }
    static QString headerNotFound() { return tr("Header row not found."); }
    static QString notUtf8(qint64 offset) {
        return tr("The file is not UTF-8 text (byte %1). Save it as CSV UTF-8 and import it again.").arg(offset);
    }
    // The error is appended as it stands, so the trailing space in the translated label separates
    // the two.
    static QString importFailed(const QString& error) { return tr("Import failed: ") + error; }
    // A record past one of the reader's limits.
    static QString overLimit(const CsvLimitExceeded& e) {
        switch (e.kind()) {
        case CsvLimitExceeded::Kind::field:
            // The limit is divided by 1024 for display: 1048576 becomes 1024 KB.
            return tr("Line %1: a cell is larger than %2 KB. The file was not imported.")
                .arg(e.line())
                .arg(e.limit() / 1024);
        case CsvLimitExceeded::Kind::record:
            return tr("Line %1: a row is larger than %2 KB. The file was not imported.")
                .arg(e.line())
                .arg(e.limit() / 1024);
        // The column case leaves the switch for the return below, which also gives the function a
        // result on every path. Its limit is a count, so it is shown unscaled.
        case CsvLimitExceeded::Kind::columns: break;
        }
        return tr("Line %1: more than %2 columns, more than a table can hold. The file was not imported.")
            .arg(e.line())
            .arg(e.limit());
    }
    static QString cancelled() { return tr("Import cancelled. Nothing was imported."); }
    static QString progressTitle() { return tr("Import CSV"); }
    // Both sizes are expected in KB already; progress(1200, 64, 256) gives "Rows read: 1200 (64 of
    // 256 KB)" in English.
    static QString progress(qint64 rows, qint64 readKb, qint64 totalKb) {
        return tr("Rows read: %1 (%2 of %3 KB)").arg(rows).arg(readKb).arg(totalKb);
    }

    static QString mappingTitle() { return tr("Field mapping"); }
    // A bare dash, left untranslated because it reads the same in any language.
    static QString noColumn() { return QStringLiteral("—"); }
    static QString cancel() { return tr("Cancel"); }
    static QString importCsv() { return tr("Import CSV"); }

    static QString optionsTitle() { return tr("Import options"); }
    static QString modeHeading() { return tr("Which records should be processed?"); }
    static QString modeInsertOnly() { return tr("Add new records only"); }
    static QString modeUpdateOnly() { return tr("Update existing records by ID only"); }
    static QString modeUpsert() { return tr("Add new and update existing records"); }
    static QString policyHeading() { return tr("How should restrictive rules be applied?"); }
    static QString policyRespect() { return tr("Respect active restrictive rules"); }
    static QString policyRespectNote() {
        return tr("Changes blocked by rules will be skipped and included in the report.");
    }
    static QString policyHard() { return tr("Hard import"); }
    static QString policyHardNote() {
        return tr("Edit restrictions are not checked. SQLite and relation constraints remain active.");
    }
    static QString continueLabel() { return tr("Continue"); }

    // Has the same source text as progressTitle and importCsv, so the three share one translation.
    static QString resultTitle() { return tr("Import CSV"); }
    // Puts each count on its own line and the advice after a blank one. The five parameters share
    // a type, so swapped arguments would compile and only mislabel the counts.
    static QString resultText(qint64 inserted, qint64 updated, qint64 unchanged, qint64 skipped, qint64 queued) {
        return tr("Inserted: ") + QString::number(inserted) + QLatin1Char('\n') + tr("Updated: ") +
               QString::number(updated) + QLatin1Char('\n') + tr("Unchanged: ") + QString::number(unchanged) +
               QLatin1Char('\n') + tr("Skipped: ") + QString::number(skipped) + QLatin1Char('\n') +
               tr("Queued for sync: ") + QString::number(queued) + QStringLiteral("\n\n") +
               tr("It is recommended to refresh related fields and calculations.");
    }
    static QString later() { return tr("Later"); }
    static QString refresh() { return tr("Refresh"); }
    static QString refreshDone(qint64 changes, qint64 errors) {
        return tr("Refresh completed. Changes: %1, errors: %2.").arg(changes).arg(errors);
    }
    static QString refreshFailed(const QString& error) {
        return tr("Could not refresh related fields and calculations: ") + error;
    }
    static QString hintTitle() { return tr("Refresh relations"); }
    // Spells out the menu path as plain text, so renaming those menu entries means changing it
    // here too.
    static QString hintText() { return tr("You can do this later in Settings → Maintenance → Refresh relations."); }
    static QString gotIt() { return tr("Got it"); }
    static QString logSaved(const QString& path) { return tr("Import log saved: ") + path; }
    static QString logNotSaved() { return tr("Could not save import log."); }
    static QString errorsTitle() { return tr("Import errors"); }
    static QString close() { return tr("Close"); }
};
