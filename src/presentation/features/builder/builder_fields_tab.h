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

class CompactSearchField;
class EntityHeader;
class FormItemsModel;
class FormItemsView;
class QBoxLayout;
class QLabel;
class QListWidget;
class QScrollArea;
class QStackedLayout;
class QToolButton;

// The Fields tab of the builder: the selected table's form list with the
// field palette. The page hands it its lists and acts on its requests; it
// keeps no state of its own. From 720 px of window width and 640 px of its
// own width it draws the wide layout (the list with the Collections block on
// the left, the palette in a column on the right); below, the palette is a
// strip above the list and the Collections block is left out.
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

    bool isWide() const { return m_wide; }
    FormItemsModel* formModel() const { return m_model; }
    FormItemsView* formList() const { return m_list; }
    CompactSearchField* searchField() const { return m_search; }
    QListWidget* collectionsList() const { return m_collections; }
    // The palette entries of the current layout, in palette order.
    QList<QToolButton*> paletteEntries() const;
    // What the trailing menu of a form list entry offers: "Edit" and
    // "Delete" reach the entry's field, tab, divider or button.
    void editItem(int row);
    void deleteItem(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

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
    void retranslate();
    void applyLayout();
    void rebuildCollections();
    void showItemMenu(int row, QPoint globalPos);
    QToolButton* makePaletteEntry(int index, QWidget* parent);

    Inputs m_inputs;
    bool m_wide = true;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QBoxLayout* m_header = nullptr;
    EntityHeader* m_entityHeader = nullptr;
    CompactSearchField* m_search = nullptr;
    QScrollArea* m_strip = nullptr;
    QList<QToolButton*> m_stripEntries;
    FormItemsModel* m_model = nullptr;
    FormItemsView* m_list = nullptr;
    QWidget* m_collectionsBlock = nullptr;
    QLabel* m_collectionsTitle = nullptr;
    QListWidget* m_collections = nullptr;
    QWidget* m_palette = nullptr;
    QLabel* m_paletteTitle = nullptr;
    QList<QToolButton*> m_paletteEntries;
};
