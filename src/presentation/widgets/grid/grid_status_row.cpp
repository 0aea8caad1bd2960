/*
 * Paints a single line of text cells: a label with the record count, then the non-empty totals
 * under their columns. setContent() and setOffset() store the state and ask for a repaint, which
 * works the cells out afresh from the stored widths. firstTotalsColumn() ties the two halves
 * together, as the label cell ends where the first totals cell may begin.
 */
#include "presentation/widgets/grid/grid_status_row.h"

#include "presentation/widgets/grid/grid_column_layout.h"

#include <QPainter>

GridStatusRow::GridStatusRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A font 14 pixels high gives the minimum of 36, one 20 high gives 40.
QSize GridStatusRow::sizeHint() const { return QSize(200, std::max(fontMetrics().height() + 20, 36)); }

void GridStatusRow::setContent(qsizetype count, bool compact, const QList<double>& widths, const QList<bool>& totalled,
                               const QStringList& totals) {
    m_count = count;
    m_compact = compact;
    m_widths = widths;
    m_totalled = totalled;
    m_totals = totals;
    update();
}

void GridStatusRow::setOffset(int offset) {
    if (m_offset == offset) return;
    m_offset = offset;
    update();
}

QString GridStatusRow::labelText() const {
    return m_compact ? QString::number(m_count) : tr("Records: ") + QString::number(m_count);
}

QString GridStatusRow::shownLabelText() const {
    const QString full = labelText();
    if (m_compact || fontMetrics().horizontalAdvance(full) <= labelTextWidth()) return full;
    return QString::number(m_count);
}

// The 16 pixels are the padding of 8 on each side that paintEvent() leaves; both must change
// together.
int GridStatusRow::labelTextWidth() const { return std::max(0, int(labelWidth()) - 16); }

int GridStatusRow::firstTotalsColumn() const {
    // A compact label stays within the number column, so totals may start at column 0.
    if (m_compact) return 0;
    const int first = static_cast<int>(m_totalled.indexOf(true));
    // With nothing totalled the result is one past the last column: the label takes the full width
    // and the totals loop does not run.
    return first < 0 ? static_cast<int>(m_widths.size()) : first;
}

// With widths 100, 80 and 60 and only the third column totalled, the label gets the number column
// plus 180.
double GridStatusRow::labelWidth() const {
    double width = GridColumnLayout::kNumberWidth;
    const int first = firstTotalsColumn();
    for (int i = 0; i < first && i < m_widths.size(); ++i) width += m_widths[i];
    return width;
}

double GridStatusRow::columnLeft(int column) const {
    double x = GridColumnLayout::kSideMargin + GridColumnLayout::kNumberWidth;
    for (int i = 0; i < column && i < m_widths.size(); ++i) x += m_widths[i];
    return x;
}

void GridStatusRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor divider = palette().color(QPalette::WindowText);
    divider.setAlphaF(0.12f);
    painter.fillRect(QRect(0, 0, width(), 1), divider);
    // The divider is drawn before this shift, so it spans the widget at any offset, while the
    // texts move with the columns.
    painter.translate(-m_offset, 0);
    painter.setPen(palette().color(QPalette::WindowText));
    const int top = 0;
    const int h = height() - 4;
    const double left = GridColumnLayout::kSideMargin;
    const QRect label(int(left) + 8, top, labelTextWidth(), h);
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(shownLabelText(), Qt::ElideRight, label.width()));
    for (int i = firstTotalsColumn(); i < m_widths.size(); ++i) {
        const QString text = i < m_totals.size() ? m_totals[i] : QString();
        if (text.isEmpty()) continue;
        const double x = columnLeft(i);
        // A column narrower than its padding gets a cell of width 0, not a negative one.
        const QRect cell(int(x) + 8, top, std::max(0, int(m_widths[i]) - 16), h);
        painter.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
    }
}
