#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/field_path_node.h"
#include "application/builder/form_items.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace builder {

// Checks an expression before it is stored: none when accepted, else the
// text to show under it.
using ExpressionCheck = std::function<std::optional<QString>(const QString& expression)>;

// What the "New field" dialog is shown with.
struct NewFieldRequest {
    FieldTemplate fieldTemplate;
    // The table's fields without its computed ones, for the formula builder.
    QList<FieldRow> fields;
    QList<PathNode> nodes;
    // The check of a default formula; accepts everything when empty.
    ExpressionCheck checkDefaultFormula;
};

struct NewFieldResult {
    QString name;
    QString label;
    std::optional<double> width;
    bool showInForm = true;
    std::optional<QString> displayFormat;
    std::optional<qint64> rows;
    std::optional<QString> defaultValue;
    std::optional<QString> defaultFormula;
};

// What the "Calculation" dialog is shown with.
struct NewFormulaRequest {
    QList<FieldRow> fields;
    QList<PathNode> nodes;
    // The check of the formula; accepts everything when empty.
    ExpressionCheck checkFormula;
};

struct NewFormulaResult {
    QString name;
    QString label;
    QString type;
    QString expr;
    bool showInForm = true;
};

struct LayoutItemResult {
    QString kind;   // "tab" or "divider", as the dialog was opened with
    QString label;  // trimmed, never empty
    bool isHidden = false;
};

enum class RelationDirection { aToB, bToA, oneToOne };

struct RelationResult {
    QString parentKey;
    QString childKey;
    QString collectionName;
    // The child's foreign key; for one to one the one in table A.
    QString foreignKey;
    // For one to one the foreign key in table B.
    QString secondForeignKey;
    QString parentTitle;
    QString labelField;
    RelationDirection direction = RelationDirection::aToB;
};

// The modal dialogs of the Fields and Relations tabs' operations. Each call
// returns when its dialog has closed; dismissing counts as cancelling. The
// page supplies the real dialogs, tests answer in their place.
class BuilderFieldsDialogs {
public:
    virtual ~BuilderFieldsDialogs() = default;

    virtual std::optional<NewFieldResult> askNewField(const NewFieldRequest& request) = 0;
    virtual std::optional<NewFormulaResult> askNewFormula(const NewFormulaRequest& request) = 0;
    // The tab or divider dialog; `label` none for a new item.
    virtual std::optional<LayoutItemResult> askLayoutItem(const QString& kind, const std::optional<QString>& label,
                                                          bool isHidden) = 0;
    virtual std::optional<RelationResult> askRelation(const QList<EntityRow>& entities,
                                                      const QHash<QString, QList<FieldRow>>& fieldsByEntity) = 0;
    // "Rename collection": the trimmed text on "Save".
    virtual std::optional<QString> askRelationName(const QString& current) = 0;
    // "Display fields for collection": the chosen names on "Save".
    virtual std::optional<QStringList> pickDisplayFields(const QList<FieldRow>& fields,
                                                         const QStringList& selected) = 0;
};

}  // namespace builder
