#pragma once

#include "application/records/record_rows.h"

#include <QAbstractTableModel>

// A table model over the rows a grid shows. Cells are made when the view
// asks for them, in constant time at any row; the model holds nothing per
// row beyond the rows' own table.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordTableModel(QObject* parent = nullptr);

    const RecordRows& rows() const { return m_rows; }
    // Shows other rows (a reset of the model).
    void setRows(RecordRows rows);
    // Shows a new read of the same columns without a reset: the view keeps
    // its scroll position, and its selection and current cell follow their
    // records by `keyColumn` (a record that is gone is deselected). Other
    // columns, or no such key column, reset the model.
    void refreshRows(RecordRows rows, const QString& keyColumn);

    // Shows a saved record's new values in its row, found by `keyColumn`;
    // `labels` turns the keys of lookup columns into labels. False when the
    // record is not among the rows.
    bool patchRow(const QString& keyColumn, const SqlValue& id, const SqlRow& values,
                  const RecordRows::ColumnLabels& labels = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    RecordRows m_rows;
};
