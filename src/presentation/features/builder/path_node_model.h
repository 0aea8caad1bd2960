#pragma once

#include "application/builder/field_path_node.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

// A field-path tree as a two-column item model: the node's label (with its
// label path as the subtitle) and, on a node with children, the action that
// takes the node itself. The rows of a node are made when the view first
// expands it, so a tree of tens of thousands of nodes costs only what is
// shown.
class PathNodeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The label path of a node, shown under its label.
    static constexpr int SubtitleRole = Qt::UserRole + 1;

    PathNodeModel(QList<builder::PathNode> roots, QString actionTip, QObject* parent = nullptr);
    ~PathNodeModel() override;

    // The node behind a valid index.
    const builder::PathNode* node(const QModelIndex& index) const;
    // Rows made so far, over all levels.
    qsizetype madeRows() const { return m_madeRows; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Item {
        const builder::PathNode* node = nullptr;
        Item* parent = nullptr;
        int row = 0;
        bool fetched = false;
        std::vector<std::unique_ptr<Item>> children;
    };
    Item* itemFor(const QModelIndex& index) const;

    QList<builder::PathNode> m_roots;
    QString m_actionTip;
    Item m_root;
    qsizetype m_madeRows = 0;
};
