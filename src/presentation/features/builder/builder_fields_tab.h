#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"
#include "application/builder/builder_relation_row.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

// The Fields tab of the builder: the selected table's form list with the
// field palette. The page hands it its lists and acts on its requests; it
// shows nothing of its own yet.
class BuilderFieldsTab : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<builder::EntityRow> entity;
        QList<builder::FieldRow> formFieldItems;
        QList<builder::FormActionRow> formActions;
        QList<builder::RelationRow> relations;
        QList<builder::RelationPlacementRow> formRelationItems;
        QSet<QString> formulaFields;
        QHash<QString, QString> lookupTitles;
        QString fieldSearch;
    };

    explicit BuilderFieldsTab(QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

signals:
    void fieldSearchChanged(const QString& text);
    // A palette tile, by its position in the palette.
    void createFieldRequested(int templateIndex);
    void editFieldRequested(const builder::FieldRow& item);
    void deleteFieldRequested(const builder::FieldRow& item);
    void editFormActionRequested(const builder::FormActionRow& button);
    void deleteFormActionRequested(const builder::FormActionRow& button);
    // The shown form list reordered: the dragged entry's old and new index.
    void formItemsReordered(int oldIndex, int newIndex);
    void editRelationDisplayFieldsRequested(const builder::RelationRow& relation);
    void renameRelationRequested(const builder::RelationRow& relation);

private:
    Inputs m_inputs;
};
