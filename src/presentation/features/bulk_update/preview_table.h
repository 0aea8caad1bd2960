#pragma once

#include "application/records/bulk_update_work.h"
#include "domain/meta/entity_meta.h"

#include <QStackedWidget>

class GridCellText;
class QLabel;
class QTableWidget;

// The sample of the bulk update: one row per sample record, the key field
// first, then each changed field; a changed cell shows the current value
// small and muted over the new one (green where it differs). With no sample
// rows a centred "No rows for preview" stands in its place.
class PreviewTable : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr int kKeyWidth = 160;
    static constexpr int kColumnWidth = 180;

    explicit PreviewTable(QWidget* parent = nullptr);

    void setContent(const EntityMeta& meta, const QList<SqlRow>& sampleRows, const QStringList& fields,
                    const BulkUpdatePreview& previewById, const QString& primaryKey, const QString& locale);

    QTableWidget* table() const { return m_table; }
    QLabel* emptyLabel() const { return m_empty; }
    // The cell's text as shown (for a changed cell: current, a line feed,
    // new), and whether the new value shows as different.
    QString cellText(int row, int column) const;
    bool cellDiffers(int row, int column) const;

    // A value's text as the record grid shows it in its cell.
    static QString display(const GridCellText& text, const EntityMeta& meta, const QString& field,
                           const SqlValue& value);

private:
    QTableWidget* m_table;
    QLabel* m_empty;
};
