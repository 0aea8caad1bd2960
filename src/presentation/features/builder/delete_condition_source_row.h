#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/field_path_node.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

// The condition row of a delete action: "Deleted table field" (the deleted
// table's fields) and "Select source field", which opens the formula builder
// over the current table without a starting expression. Stacked on a small
// screen, side by side otherwise.
class DeleteConditionSourceRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        std::optional<QString> field;
        QList<builder::FieldRow> deletedFields;
        QList<builder::FieldRow> currentFields;
        QList<builder::PathNode> nodes;
        std::function<void(const QString&)> onField;
        std::function<void(const QString&)> onSource;
        bool compact = false;
    };

    explicit DeleteConditionSourceRow(Args args, QWidget* parent = nullptr);

    QComboBox* fieldCombo() const { return m_field; }
    QPushButton* sourceButton() const { return m_source; }

private:
    Args m_args;
    QComboBox* m_field = nullptr;
    QPushButton* m_source = nullptr;
};
