#pragma once

#include "application/builder/field_path_node.h"
#include "application/builder/lookup_base_filter.h"

#include <QWidget>

#include <functional>

class PickPathRow;
class QComboBox;

// The trees a base-filter row picks its field from: own fields only, of
// the record's table ("self") and of the lookup's table ("lookup").
struct BaseFilterTrees {
    const builder::PathTreeResult* self = nullptr;
    const builder::PathTreeResult* lookup = nullptr;
};

// The first line of a base-filter row: the "Source" dropdown (Related
// table or Current table) and the field of that table.
class BaseFilterFieldRow : public QWidget {
    Q_OBJECT
public:
    BaseFilterFieldRow(const builder::FilterSeed& rule, bool narrow, BaseFilterTrees trees,
                       std::function<void(const builder::FilterSeed&)> onChanged, QWidget* parent = nullptr);

    QComboBox* sourceBox() const { return m_source; }
    PickPathRow* fieldRow() const { return m_field; }

private:
    QComboBox* m_source = nullptr;
    PickPathRow* m_field = nullptr;
};
