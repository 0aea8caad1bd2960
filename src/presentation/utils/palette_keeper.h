#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <utility>

class QWidget;

// Keeps chosen palette roles on one widget. A theme change sets the
// application's style sheet again, and the style sheet puts back the palette
// each widget had when the previous sheet was applied; the keeper sets its
// roles again whenever the widget's palette drifts from them. The other roles
// stay inherited. Owned by the widget.
class PaletteKeeper : public QObject {
public:
    using Roles = QList<std::pair<QPalette::ColorRole, QColor>>;

    explicit PaletteKeeper(QWidget* widget);

    // Sets the roles now and from then on.
    void keep(Roles roles);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool drifted() const;
    void apply();

    QWidget* m_widget;
    Roles m_roles;
    bool m_applying = false;
};
