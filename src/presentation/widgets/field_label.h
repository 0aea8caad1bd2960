#pragma once

#include <QString>
#include <QWidget>

// The label above a form editor: one line in the widget's font, cut with an
// ellipsis when it does not fit its real width. Inside a FieldLabelTooltip it
// tells the wrapper whether it is cut, so that the whole editor can show the
// full label as a tooltip; outside one it reports nothing.
//
// The cut state is measured on each layout (resize, text or font change) and
// handed over after the layout through a queued call, only when it differs
// from the wrapper's and the label is still shown.
class FieldLabel : public QWidget {
    Q_OBJECT
public:
    explicit FieldLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // Whether the last layout cut the text.
    bool isTruncated() const { return m_truncated; }
    // The text as painted: the whole text or its start with an ellipsis.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void measure();
    void reportTruncation(bool truncated);

    QString m_text;
    bool m_truncated = false;
};
