#pragma once

#include "application/builder/field_path_node.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// What a path row shows and offers; the row keeps no state of its own, the
// caller stores the path and builds the row again with the new text.
struct PickPathRowArgs {
    bool narrow = false;
    // Shown before the value box; taken over by the row.
    QWidget* leading = nullptr;
    QString label;
    QString valueText;
    // Nothing chosen yet: the text is shown in the muted colour.
    bool isPlaceholder = false;
    QList<builder::PathNode> nodes;
    bool enabled = true;
    std::function<void(const QString& path)> onPicked;
    // Shown after the "Choose" button; taken over by the row.
    QWidget* trailing = nullptr;
};

// A form row with the chosen field path in a read-only box and the button
// "Choose", which opens the path picker titled "Field selection" and hands a
// picked path to `onPicked`.
class PickPathRow : public QWidget {
    Q_OBJECT
public:
    explicit PickPathRow(PickPathRowArgs args, QWidget* parent = nullptr);

    QLabel* valueLabel() const { return m_value; }
    QPushButton* chooseButton() const { return m_choose; }
    // The line limit of the value: 6 narrow, 4 wide.
    int maxLines() const { return m_args.narrow ? 6 : 4; }
    // `text` cut with an ellipsis after `maxLines` lines of `width`.
    static QString elideLines(const QString& text, const QFont& font, int width, int maxLines);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void choose();
    void updateValue();

    PickPathRowArgs m_args;
    QLabel* m_caption = nullptr;
    QLabel* m_value = nullptr;
    QPushButton* m_choose = nullptr;
};
