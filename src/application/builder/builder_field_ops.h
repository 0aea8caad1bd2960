#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_fields_dialogs.h"
#include "application/builder/form_items.h"

#include <QList>

namespace builder {

class BuilderPageState;
class BuilderRepoHandle;
struct PathTreeResult;

// The Fields tab's operations on the builder page: new fields, calculated
// fields, tabs and dividers, and the form order. Each follows the page's
// course: its dialog (from the page's fields dialogs), then every write and
// the metadata version stamp as one unit of work (a failure writes nothing
// and lands in the page's error), then the selected table's lists are read
// again. Without an open database each does nothing. UI thread only; make
// one per operation.
class BuilderFieldOps {
public:
    explicit BuilderFieldOps(BuilderPageState& state);

    // A palette entry on the selected table: data templates open the "New
    // field" dialog; calculations, buttons, tabs and dividers go to their
    // own operations.
    void createField(const FieldTemplate& fieldTemplate);
    // A tab (layoutTab) or a divider (any other template) at the next form
    // position.
    void createLayoutItem(const EntityRow& entity, const FieldTemplate& fieldTemplate);
    // A layout row's label and hidden flag; kind and position stay.
    void editLayoutItem(const FieldRow& row);
    // A read-only field without a column, with its formula.
    void createFormulaField(const EntityRow& entity);
    // Moves entry `oldIndex` of the shown form list to `newIndex` and writes
    // every entry's position (0 to n - 1); every collection gets a stored
    // placement.
    void reorderFormItems(const QList<FormItem>& items, int oldIndex, int newIndex);
    // The next form position of the selected table's loaded lists.
    qint64 nextFormSortOrder() const;

private:
    // The table's fields without computed ones and its path tree (depth 3,
    // collections with their aggregates); false with the page's error set
    // when reading fails.
    bool formulaInputs(BuilderRepoHandle& handle, const EntityRow& entity, QList<FieldRow>& fields,
                       QList<PathNode>& nodes);

    BuilderPageState& m_state;
};

}  // namespace builder
