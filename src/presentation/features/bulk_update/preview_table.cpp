/*
 * Fills a table that compares sample records before and after a bulk update, or shows a notice
 * when there are none. setContent() rebuilds the whole table: it settles the columns, finds those
 * with new values, then gives each cell a label for the eye and an item that holds the text as
 * data. cellText() and cellDiffers() read those items back, so they depend on the roles
 * setContent() writes.
 */
#include "presentation/features/bulk_update/preview_table.h"

#include "presentation/features/bulk_update/bulk_update_texts.h"
#include "presentation/widgets/grid/grid_cell_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Set only on two-line cells; elsewhere the missing value reads as false.
constexpr int kDiffersRole = Qt::UserRole + 1;
// The cell's text as its label shows it (the item itself paints nothing).
constexpr int kTextRole = Qt::UserRole + 2;

const FieldMeta* fieldOf(const EntityMeta& meta, const QString& name) {
    for (const FieldMeta& f : meta.fields)
        if (f.name == name) return &f;
    return nullptr;
}

// Ids are compared by their text form and the first match wins. Returns null when the record has
// no entry; the pointer is good only as long as the preview itself.
const SqlRow* newValuesOf(const BulkUpdatePreview& preview, const SqlValue& id) {
    const QString key = id.toText();
    for (const auto& [recordId, values] : preview)
        if (recordId.toText() == key) return &values;
    return nullptr;
}

// Lightness runs from 0 to 255; a base below 128 counts as dark and gets the lighter green.
QColor greenFor(const QPalette& palette) {
    return palette.color(QPalette::Base).lightness() < 128 ? QColor(0x6f, 0xd0, 0x7f) : QColor(0x1b, 0x7a, 0x32);
}

}  // namespace

PreviewTable::PreviewTable(QWidget* parent) : QStackedWidget(parent) {
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setWordWrap(true);
    m_empty = new QLabel(BulkUpdateTexts::noRows(), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    addWidget(m_table);
    addWidget(m_empty);
}

QString PreviewTable::display(const GridCellText& text, const EntityMeta& meta, const QString& field,
                              const SqlValue& value) {
    // As the grid shows the cell: the display format, else booleans as
    // Yes and No and dates in the display form.
    return text.formatCell(fieldOf(meta, field), value);
}

void PreviewTable::setContent(const EntityMeta& meta, const QList<SqlRow>& sampleRows, const QStringList& fields,
                              const BulkUpdatePreview& previewById, const QString& primaryKey, const QString& locale) {
    setCurrentWidget(sampleRows.isEmpty() ? static_cast<QWidget*>(m_empty) : m_table);
    // The key column may show another field than the primary key, but records are matched to the
    // preview by primaryKey below.
    const QString keyField = meta.keyField.isEmpty() ? primaryKey : meta.keyField;
    // The key comes first and repeats are dropped: key id with the fields name, id, name gives id,
    // name.
    QStringList columns{keyField};
    for (const QString& f : fields)
        if (!columns.contains(f)) columns.append(f);

    // A changed field shows two lines once any record has a new value for it.
    QList<bool> computedColumn;
    for (const QString& column : columns) {
        // The key column stays single-line even if the preview has a value for it.
        bool any = false;
        if (column != keyField)
            for (const auto& entry : previewById) any = any || entry.second.contains(column);
        computedColumn.append(any);
    }

    m_table->clear();
    m_table->setColumnCount(columns.size());
    m_table->setRowCount(sampleRows.size());
    QStringList headings;
    for (const QString& column : columns) {
        const FieldMeta* f = fieldOf(meta, column);
        headings.append(f && !f->label.isEmpty() ? f->label : column);
    }
    m_table->setHorizontalHeaderLabels(headings);
    for (int c = 0; c < columns.size(); ++c) m_table->setColumnWidth(c, c == 0 ? kKeyWidth : kColumnWidth);

    const int line = fontMetrics().lineSpacing();
    // Room for three text lines: with 16 px spacing a row is 56 px high.
    m_table->verticalHeader()->setDefaultSectionSize(3 * line + 8);
    const QString muted = palette().color(QPalette::PlaceholderText).name();
    const QString green = greenFor(palette()).name();
    const GridCellText text(DisplayDateContext::current(), locale);
    for (int r = 0; r < sampleRows.size(); ++r) {
        const SqlRow& row = sampleRows.at(r);
        const SqlRow* next = newValuesOf(previewById, row.value(primaryKey));
        for (int c = 0; c < columns.size(); ++c) {
            const QString& column = columns.at(c);
            const QString current = display(text, meta, column, row.value(column));
            auto* label = new QLabel;
            label->setContentsMargins(6, 2, 6, 2);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* item = new QTableWidgetItem;
            // PlainText keeps markup inside a value visible as typed.
            if (!computedColumn.at(c)) {
                label->setTextFormat(Qt::PlainText);
                label->setText(current);
                item->setData(kTextRole, current);
            } else {
                const QString fresh = next ? display(text, meta, column, next->value(column)) : current;
                // Compares the displayed texts, not the raw values, so two values that format
                // alike don't count as a change. A record without this column in its new values
                // keeps showing the current one.
                const bool differs = next && next->contains(column) && fresh != current;
                QFont smallFont = font();
                // Eliding measures with a reduced font: 10 pt gives 8.5, and 6 is the floor. The
                // text must fit 166 px, the column width less 14.
                smallFont.setPointSizeF(qMax(6.0, font().pointSizeF() * 0.85));
                const QFontMetrics small(smallFont);
                const QString oneLine = small.elidedText(current, Qt::ElideRight, kColumnWidth - 14);
                label->setTextFormat(Qt::RichText);
                // Values are escaped because the label reads HTML. The four-argument arg()
                // replaces in one pass, so a %1 inside a value isn't filled in again.
                label->setText(QStringLiteral("<div style=\"font-size:small; color:%1\">%2</div><div><b%3>%4</b></div>")
                                   .arg(muted, oneLine.toHtmlEscaped(),
                                        differs ? QStringLiteral(" style=\"color:%1\"").arg(green) : QString(),
                                        (differs ? fresh : current).toHtmlEscaped()));
                // A 5 changed to 7 is stored as 5, line feed, 7; an unchanged 5 is stored twice.
                item->setData(kTextRole, current + QLatin1Char('\n') + (differs ? fresh : current));
                item->setData(kDiffersRole, differs);
            }
            m_table->setItem(r, c, item);
            m_table->setCellWidget(r, c, label);
        }
    }
}

QString PreviewTable::cellText(int row, int column) const {
    const QTableWidgetItem* item = m_table->item(row, column);
    return item ? item->data(kTextRole).toString() : QString();
}

bool PreviewTable::cellDiffers(int row, int column) const {
    const QTableWidgetItem* item = m_table->item(row, column);
    return item && item->data(kDiffersRole).toBool();
}
