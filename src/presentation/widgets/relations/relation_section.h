#pragma once

#include "data/sqlite/sql_value.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/relations/relation_preset_editor_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class RelationsHost;
class QLabel;
class QToolButton;
class RelationGrid;

// One collection of the open record: its name, the column editor button,
// Add and Find and attach, then its grid.
//
// Add depends on the relation: with an add action it runs that stored action
// for the open record (a search icon, "Search"); through a link entity it is
// disabled, since nothing can be added that way; otherwise it opens a new
// child holding the parent's value: the parent's key, or for a relation on a
// parent field that field's value ("Save the record first." while it is
// empty). Without allow_add, Add is disabled.
class RelationSection : public QWidget {
    Q_OBJECT
public:
    RelationSection(RelationsHost& host, EntityMeta parentMeta, CollectionRelationMeta relation, SqlValue parentKey,
                    QWidget* parent = nullptr);

    const CollectionRelationMeta& relation() const { return m_relation; }
    int localRefresh() const { return m_localRefresh; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* columnsButton() const { return m_columns; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* attachButton() const { return m_attach; }
    RelationGrid* grid() const { return m_grid; }
    // The open column editor, or null.
    RelationPresetEditorDialog* columnEditor() const { return m_editor; }

    void bumpLocalRefresh();
    void add();
    // Find and attach (shown with allow_add, without an add action or a
    // link entity): the controller's attach for this relation and parent.
    void attach();
    // The column editor flow: opens the editor over the scoped preset; a
    // saved preset is stored, a reset deletes the scope's presets; then
    // every section reloads.
    void editColumns();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    RelationsHost& m_controller;
    EntityMeta m_parentMeta;
    CollectionRelationMeta m_relation;
    SqlValue m_parentKey;
    int m_localRefresh = 0;
    QLabel* m_title = nullptr;
    QToolButton* m_columns = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_attach = nullptr;
    RelationGrid* m_grid = nullptr;
    QPointer<RelationPresetEditorDialog> m_editor;
};
