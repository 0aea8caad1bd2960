#pragma once

#include <QWidget>

class QTabWidget;

// The body of the builder's two-pane dialogs. Narrow: two tabs carrying the
// titles, the panes as tab pages below them. Wide: the panes side by side,
// each half of the width and the whole height, 16 px apart. The caller
// decides which.
class ResponsiveDialogSplit : public QWidget {
    Q_OBJECT
public:
    ResponsiveDialogSplit(bool narrow, const QString& firstTitle, const QString& secondTitle, QWidget* firstPane,
                          QWidget* secondPane, QWidget* parent = nullptr);

    // The tab strip in the narrow form; null in the wide one.
    QTabWidget* tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs = nullptr;
};
