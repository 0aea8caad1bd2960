#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

// The status row under the record grid: the record count ("Records: 12", or
// "12" when compact) and the column totals under their columns. It is as
// wide as the grid's lines and follows their horizontal scroll.
class GridStatusRow : public QWidget {
    Q_OBJECT
public:
    explicit GridStatusRow(QWidget* parent = nullptr);

    // `totals` one text per shown column ("" for none), `totalled` whether
    // the column is in the preset's totals.
    void setContent(qsizetype count, bool compact, const QList<double>& widths, const QList<bool>& totalled,
                    const QStringList& totals);
    void setOffset(int offset);

    QString labelText() const;
    // The label as it is drawn: labelText(), or the bare count when "Records: "
    // and the count do not fit the label cell (totals under the first column).
    QString shownLabelText() const;
    // The label cell's width: 56, plus (unless compact) the columns before
    // the first totalled column (all of them when none is).
    double labelWidth() const;
    // The left edge of shown column `column` in content pixels.
    double columnLeft(int column) const;
    const QStringList& totals() const { return m_totals; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int firstTotalsColumn() const;
    // The label cell less its padding.
    int labelTextWidth() const;

    qsizetype m_count = 0;
    bool m_compact = false;
    QList<double> m_widths;
    QList<bool> m_totalled;
    QStringList m_totals;
    int m_offset = 0;
};
