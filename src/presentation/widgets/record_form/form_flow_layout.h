#pragma once

#include <QLayout>
#include <QList>

#include <functional>

// The record form's wrap layout: items flow left to right and wrap into rows,
// with fixed gaps between the items of a row and between rows. Each item's
// width is a rule of the row width, so a resize only moves and resizes the
// widgets. A row is as high as its highest item; items stand at its top.
// Hidden widgets take no place.
class FormFlowLayout : public QLayout {
public:
    // The item's width for a row width; negative means the widget's natural
    // width (at most the row).
    using WidthRule = std::function<double(double rowWidth)>;

    FormFlowLayout(int itemGap, int rowGap, QWidget* parent = nullptr);
    ~FormFlowLayout() override;

    void addWidget(QWidget* widget, WidthRule width);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    // A row of dialog buttons: rows stand at the right edge instead of the
    // left, and the layout asks for room for one row (it wraps only when
    // narrower).
    void setAlignRight(bool right) { m_alignRight = right; }

    // The width an item at `index` takes in a row of this width.
    double itemWidth(int index, double rowWidth) const;

private:
    int place(const QRect& rect, bool apply) const;

    struct Entry {
        QLayoutItem* item;
        WidthRule width;
    };
    QList<Entry> m_items;
    int m_itemGap;
    int m_rowGap;
    bool m_alignRight = false;
};
