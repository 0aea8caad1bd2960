#pragma once

#include "application/builder/form_items.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

// The Fields tab's form list: one row per merged form item, with its title
// and subtitle. A drop of a dragged row reports the move through
// moveRequested and leaves the rows as they are: the list changes with the
// reload that follows the writes. Rows can be dragged only while
// setDraggable(true).
class FormItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, KeyRole };

    explicit FormItemsModel(QObject* parent = nullptr);

    // `computed`: the computed field names; `lookupTitles`: field name to
    // the title of the table its lookup points at.
    void setItems(QList<builder::FormItem> items, QSet<QString> computed, QHash<QString, QString> lookupTitles);
    const QList<builder::FormItem>& items() const { return m_items; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    bool draggable() const { return m_draggable; }

    // The shown title and subtitle of an item.
    QString title(const builder::FormItem& item) const;
    QString subtitle(const builder::FormItem& item) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The list view's own internal move: reported like a drop, rows kept.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;

signals:
    // The dragged row's index and its final position in the reordered list.
    void moveRequested(int oldIndex, int newIndex);

private:
    // Reports moving `oldIndex` in front of row `target` (the row count for
    // the end).
    void requestMove(int oldIndex, int target);

    QList<builder::FormItem> m_items;
    QSet<QString> m_computed;
    QHash<QString, QString> m_lookupTitles;
    bool m_draggable = true;
};
