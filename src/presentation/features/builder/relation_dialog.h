#pragma once

#include "application/builder/relation_dialog_state.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// "New relation": two tables, the direction and, for one to many, the
// collection name, the child's foreign key and the parent's display field;
// for one to one the foreign key of each table. "Create" waits for two
// different tables.
class RelationDialog : public DialogFrame {
    Q_OBJECT
public:
    RelationDialog(const QList<builder::EntityRow>& entities,
                   const QHash<QString, QList<builder::FieldRow>>& fieldsByEntity, QWidget* parent = nullptr);

    const builder::RelationDialogState& state() const { return m_state; }
    const std::optional<builder::RelationResult>& result() const { return m_result; }
    void create();

private:
    void refresh();

    builder::RelationDialogState m_state;
    QComboBox* m_tableA = nullptr;
    QComboBox* m_tableB = nullptr;
    QComboBox* m_direction = nullptr;
    QWidget* m_manyBox = nullptr;
    QWidget* m_oneBox = nullptr;
    QLineEdit* m_collectionName = nullptr;
    QLineEdit* m_childKey = nullptr;
    QLineEdit* m_keyA = nullptr;
    QLineEdit* m_keyB = nullptr;
    QComboBox* m_labelField = nullptr;
    std::optional<builder::RelationResult> m_result;
};
