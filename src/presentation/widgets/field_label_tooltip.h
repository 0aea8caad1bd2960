#pragma once

#include <QString>
#include <QWidget>

// Wraps a whole form editor (its text area and its buttons). While a
// FieldLabel inside it is cut, a mouse resting anywhere over the editor shows
// the full label as a tooltip; while the label fits there is no tooltip.
// Widgets of the editor that have a tooltip of their own keep it.
class FieldLabelTooltip : public QWidget {
    Q_OBJECT
public:
    FieldLabelTooltip(const QString& label, QWidget* child, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QWidget* child() const { return m_child; }

    // Whether the label inside is cut; false at start.
    bool isLabelCut() const { return m_labelCut; }

    // The wrapper nearest above `widget`, or null when there is none.
    static FieldLabelTooltip* maybeOf(const QWidget* widget);

signals:
    void labelCutChanged(bool cut);

protected:
    bool event(QEvent* event) override;

private:
    friend class FieldLabel;
    void setLabelCut(bool cut);

    QString m_label;
    QWidget* m_child;
    bool m_labelCut = false;
};
