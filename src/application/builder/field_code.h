#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/field_triggers.h"
#include "application/builder/lookup_base_filter.h"

#include <QList>
#include <QString>

#include <optional>

namespace builder {

// What the edit-field dialog gives back to be saved.
struct EditFieldResult {
    QString name;
    QString label;
    QString type;
    bool nullable = true;
    bool readonly = false;
    bool hidden = false;
    std::optional<double> width;
    std::optional<QString> displayFormat;
    std::optional<qint64> uiRows;
    std::optional<QString> computedFormula;
    std::optional<QString> lookupLabelFields;
    bool lookupEnableSearch = false;
    QList<FilterSeed> baseFilters;
    QString baseJoin = QStringLiteral("and");
    QList<CrossFilterSeed> crossFilters;
    QString crossJoin = QStringLiteral("and");
    QList<TriggerRule> triggers;
    std::optional<QString> defaultValue;
    std::optional<QString> defaultExpr;

    bool operator==(const EditFieldResult&) const = default;
};

// The Settings pane of the edit-field dialog as plain values; the dialog's
// widgets write into it, the Code pane is built from it.
struct EditFieldSettings {
    QString name;  // the field's current name, not editable here
    QString label;
    QString type;
    bool nullable = true;
    bool readonly = false;
    bool hidden = false;
    std::optional<double> width;
    QString displayFormat;
    QString defaultValue;
    std::optional<QString> defaultExpr;
    QString rows;
    std::optional<QString> computedFormula;
    bool hasLookup = false;
    QString lookupLabel = QStringLiteral("id");
    bool enableSearch = false;
    QList<FilterSeed> baseFilters;
    QString baseJoin = QStringLiteral("and");
    QList<CrossFilterSeed> crossFilters;
    QString crossJoin = QStringLiteral("and");
    QList<TriggerRule> triggers;

    // The dialog's first state for the field, its lookup, its computed
    // formula and the stored filters and triggers.
    static EditFieldSettings initial(const FieldRow& field, const std::optional<LookupRow>& lookup,
                                     const std::optional<QString>& computedFormula, const BaseFilterSeeds& base,
                                     const CrossFilterSeeds& cross, const QList<TriggerRule>& triggers);

    // The result of the Settings pane; `lookupNodes` label the display
    // fields (the lookup table's 3-hop tree).
    EditFieldResult result(const QList<PathNode>& lookupNodes) const;
    // The rows text as a whole number; none when it is none.
    std::optional<qint64> rowsNumber() const;
};

// Why edited code was refused.
enum class FieldCodeError { jsonFormat, notObject, labelRequired, invalidName, typeChanged };

struct FieldCodeParse {
    std::optional<EditFieldResult> result;
    std::optional<FieldCodeError> error;
};

// The Code pane of the edit-field dialog: the settings as one JSON object,
// and edited code read back into a result.
class FieldCode {
public:
    static MetaJson::Json buildCode(const EditFieldSettings& settings);
    // buildCode with two blanks of indentation.
    static QString codeText(const EditFieldSettings& settings);
    // Edited code read over the settings; keys missing or of the wrong kind
    // fall back to the Settings values as each key allows.
    static FieldCodeParse parse(const QString& code, const EditFieldSettings& settings,
                                const QList<PathNode>& lookupNodes);
};

}  // namespace builder
