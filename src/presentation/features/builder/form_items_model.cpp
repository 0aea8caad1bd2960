/*
 * Supplies a list view with the text of merged form items and turns drags into move requests.
 * setItems swaps the rows and the two name tables in one reset, and data() hands out title,
 * subtitle or key by role, with title() consulting those tables for fields. A drag carries an
 * item's key, which dropMimeData looks up again to find the row. That path and moveRows both end
 * in requestMove, which converts an insertion point into a final index and emits moveRequested.
 */
#include "presentation/features/builder/form_items_model.h"

#include "presentation/features/builder/builder_field_labels.h"

#include <QMimeData>

#include <algorithm>

using builder::FormItem;
using builder::FormItemKind;

namespace {

const QString kMime = QStringLiteral("application/x-brelloquin-form-item");

}  // namespace

FormItemsModel::FormItemsModel(QObject* parent) : QAbstractListModel(parent) {}

// The rows and both name tables change inside one reset, so a view that repaints afterwards does
// not pair new items with old lookup titles. A reset also drops the view's selection and current
// index.
void FormItemsModel::setItems(QList<FormItem> items, QSet<QString> computed, QHash<QString, QString> lookupTitles) {
    beginResetModel();
    m_items = std::move(items);
    m_computed = std::move(computed);
    m_lookupTitles = std::move(lookupTitles);
    endResetModel();
}

QString FormItemsModel::title(const FormItem& item) const {
    // The kind decides which of field, action or relation is read. That member must be set for its
    // kind, because it is dereferenced without a check.
    switch (item.kind) {
    case FormItemKind::field: {
        const builder::FieldRow& f = *item.field;
        if (f.kind)
            return f.label + QStringLiteral(" (") +
                   (f.isTabLayout() ? BuilderFieldLabels::tr("Tab") : BuilderFieldLabels::tr("Divider")) +
                   QStringLiteral(")");
        // A known lookup target replaces the type label: a field labelled "Owner" whose name maps
        // to "People" reads "Owner (→ People)".
        const auto target = m_lookupTitles.constFind(f.name);
        const QString type = target != m_lookupTitles.cend() ? QStringLiteral("→ ") + *target
                                                             : BuilderFieldLabels::fieldTypeLabel(f, m_computed);
        return f.label + QStringLiteral(" (") + type + QStringLiteral(")");
    }
    case FormItemKind::action: return item.action->label;
    case FormItemKind::relation:
        return item.relation->name + QStringLiteral(" (") + tr("Collection") + QStringLiteral(")");
    }
    return {};
}

QString FormItemsModel::subtitle(const FormItem& item) const {
    switch (item.kind) {
    case FormItemKind::field: {
        const builder::FieldRow& f = *item.field;
        if (f.kind) return f.isTabLayout() ? tr("layout - new form tab") : tr("layout - horizontal line");
        return f.name + QStringLiteral(" • ") + f.type;
    }
    case FormItemKind::action: return item.action->actionId;
    case FormItemKind::relation:
        return tr("from ") + item.relation->childEntity + QStringLiteral(" (") + item.relation->foreignKeyInChild +
               QStringLiteral(")");
    }
    return {};
}

int FormItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant FormItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const FormItem& item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole: return title(item);
    case SubtitleRole: return subtitle(item);
    case KeyRole: return item.key;
    default: return {};
    }
}

Qt::ItemFlags FormItemsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (!m_draggable) return f;
    // Rows can be dragged but do not accept drops; the invalid index, which stands for the list
    // itself, does. A drop therefore lands between rows or in the empty space rather than on an
    // entry.
    return index.isValid() ? f | Qt::ItemIsDragEnabled : f | Qt::ItemIsDropEnabled;
}

Qt::DropActions FormItemsModel::supportedDropActions() const { return Qt::MoveAction; }

QStringList FormItemsModel::mimeTypes() const { return {kMime}; }

// The payload is the key and not the row number, so the drop can find the item even if its row has
// changed meanwhile. One item travels per drag, the first index, and the caller owns the returned
// object.
QMimeData* FormItemsModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(kMime, m_items[indexes.first().row()].key.toUtf8());
    return data;
}

bool FormItemsModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    return m_draggable && data && data->hasFormat(kMime);
}

bool FormItemsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                  const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, 0, parent)) return false;
    const QString key = QString::fromUtf8(data->data(kMime));
    int oldIndex = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].key == key) oldIndex = i;
    if (oldIndex < 0) return false;
    // The target is an insertion point. A valid parent means in front of that row, and row -1,
    // which Qt passes for a drop outside the rows, means the end.
    requestMove(oldIndex, parent.isValid() ? parent.row() : (row < 0 ? int(m_items.size()) : row));
    // The rows stay: the reload after the writes brings the new order.
    return false;
}

bool FormItemsModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                              const QModelIndex& destinationParent, int destinationChild) {
    // moveRequested describes a single entry in a flat list, so blocks of rows and nested parents
    // are refused.
    if (!m_draggable || sourceParent.isValid() || destinationParent.isValid() || count != 1) return false;
    if (sourceRow < 0 || sourceRow >= m_items.size()) return false;
    requestMove(sourceRow, std::clamp(destinationChild, 0, int(m_items.size())));
    return false;
}

// The target is counted with the dragged row still in place, so moving down loses one. With four
// items, row 0 in front of row 3 gives 2, row 3 in front of row 1 gives 1, and row 0 to the end
// (4) gives 3. Row 0 in front of row 1 gives 0 again and emits nothing. Callers pass an existing
// row, so the list is not empty and the clamp's upper bound is at least 0.
void FormItemsModel::requestMove(int oldIndex, int target) {
    const int newIndex = std::clamp(target > oldIndex ? target - 1 : target, 0, int(m_items.size()) - 1);
    if (newIndex != oldIndex) emit moveRequested(oldIndex, newIndex);
}
