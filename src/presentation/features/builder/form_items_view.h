#pragma once

#include <QListView>

class FormItemsModel;

// The Fields tab's form list: two lines per entry (title, muted subtitle), a
// leading icon for tabs, dividers, buttons and collections, and trailing
// controls: a menu button for fields, tabs, dividers and buttons, two icon
// buttons ("Rename collection", "Configure collection") for collections.
// Dragging an entry reorders through the model.
class FormItemsView : public QListView {
    Q_OBJECT
public:
    // The trailing controls of an entry.
    enum class Control { none, menu, rename, configure };

    explicit FormItemsView(FormItemsModel* model, QWidget* parent = nullptr);

    // Which control of `row` lies at the view-port point `pos`.
    Control controlAt(int row, QPoint pos) const;
    // The rectangle of a control of `row` in view-port coordinates.
    QRect controlRect(int row, Control control) const;

signals:
    void controlClicked(int row, FormItemsView::Control control, QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    FormItemsModel* m_model = nullptr;
};
