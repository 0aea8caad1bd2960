#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Which rows of a CSV import write: new records, existing ones (found by
// their primary key), or both.
enum class CsvImportMode { insertOnly, updateOnly, upsert };

// Whether an import consults the record edit rules before an update
// (`respectRestrictions`) or only the database's own constraints (`hard`).
enum class CsvImportRulePolicy { respectRestrictions, hard };

// The field names of the target entity with the zero-based CSV column each
// one reads, in the entity's field order.
using CsvImportMapping = QList<QPair<QString, int>>;

// The data rows of a CSV file, every cell as text.
using CsvRows = QList<QStringList>;

// The outcome of one import: every row counts once in `processed` and in
// exactly one of inserted, updated, unchanged and skipped; `queuedForSync`
// counts the change-log entries written (inserted + updated); `errors`
// holds the row messages in row order.
struct CsvImportResult {
    qint64 processed = 0;
    qint64 inserted = 0;
    qint64 updated = 0;
    qint64 unchanged = 0;
    qint64 queuedForSync = 0;
    qint64 skipped = 0;
    QStringList errors;

    bool operator==(const CsvImportResult&) const = default;
};

// The texts an import writes into its result, in the user's language.
class CsvImportMessages {
public:
    virtual ~CsvImportMessages() = default;
    // The single error of an import without mapped fields.
    virtual QString noMappedFields() const = 0;
    // A new record without values for the labelled required fields.
    virtual QString requiredValuesMissing(qint64 rowNumber, const QString& labels) const = 0;
    // A row refused or failed with the given text.
    virtual QString rowMessage(qint64 rowNumber, const QString& text) const = 0;
    // The refusal of a row by blocking resource rules: `rules` names each
    // rule and resource field ("<rule>, <field>", joined by "; ").
    virtual QString resourceConflict(const QString& rules) const = 0;
};
