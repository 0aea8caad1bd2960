#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_repo_definitions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace builder {

// What the new-table dialog gives.
struct NewEntityResult {
    QString entityKey;  // _safeKey of the typed key, never empty
    QString tableName;  // the typed key, trimmed
    QString title;
    bool templateSeedData = false;
};

// What the table settings dialog starts from (initialEditEntityForm).
struct EditEntityForm {
    QString title;
    // The built-in "id" option, then the table's fields in list order.
    QList<FieldRow> options;
    QString keyField;
    QStringList searchFields;
    bool templateSeedData = false;

    // The settings dialog of `entity` with its fields: the key field when an
    // option has that name, else "id"; the stored search fields that name
    // options, in stored order, else the key field alone.
    static EditEntityForm initial(const EntityRow& entity, const QList<FieldRow>& fields);
    // The built-in option for the primary key.
    static FieldRow idOption();
};

// What the table settings dialog gives.
struct EditEntityResult {
    QString title;
    QString keyField;
    QStringList searchFields;  // without duplicates
    bool templateSeedData = false;
};

// What the reference check's report shows.
struct RepairReport {
    QString summary;                 // four lines
    std::optional<QString> logPath;  // the log file written, none when none was
    QStringList details;             // every detail line of the repair
};

// The modal dialogs of the builder page's table operations. Each call
// returns when its dialog has closed; dismissing counts as cancelling. The
// page supplies the real dialogs, tests answer in their place.
class BuilderPageDialogs {
public:
    virtual ~BuilderPageDialogs() = default;

    virtual std::optional<NewEntityResult> askNewEntity() = 0;
    virtual std::optional<EditEntityResult> askEditEntity(const EditEntityForm& form) = 0;
    // "Delete table?": true only for "Delete".
    virtual bool confirmDeleteEntity(const QString& title, const BuilderEntityDeleteImpact& impact) = 0;
    // "Clean metadata?": true only for "Clear".
    virtual bool confirmCleanupEntityMeta(const QString& title) = 0;
    // "New database": the title as typed, or none for "Cancel".
    virtual std::optional<QString> askDbName() = 0;
    // "Reference check": the report; returns when it is closed.
    virtual void showRepairReport(const RepairReport& report) = 0;
};

}  // namespace builder
