/*
 * Lays out a captioned value box and a button, side by side or stacked, and keeps the value text
 * cut to the width it currently has. The constructor, the resize filter on the value label and
 * palette or font changes all end in `updateValue`, which derives colour, cut text and tooltip
 * from the stored arguments. A picked path goes only to the callback; the displayed text stays as
 * it was given.
 */
#include "presentation/features/builder/pick_path_row.h"

#include "presentation/features/builder/path_picker_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

PickPathRow::PickPathRow(PickPathRowArgs args, QWidget* parent) : QWidget(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("pickPathRow"));
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("pickPathValueBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#pickPathValueBox { border: 1px solid palette(mid); border-radius: 4px; }"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(12, 6, 12, 8);
    boxColumn->setSpacing(2);
    m_caption = new QLabel(m_args.label, box);
    m_caption->setObjectName(QStringLiteral("pickPathCaption"));
    QFont small = m_caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);
    m_caption->setStyleSheet(QStringLiteral("color: palette(placeholder-text); border: none;"));
    // A long caption wraps rather than widening the row past its pane.
    m_caption->setWordWrap(true);
    m_value = new QLabel(box);
    m_value->setObjectName(QStringLiteral("pickPathValue"));
    m_value->setWordWrap(true);
    m_value->setStyleSheet(QStringLiteral("border: none;"));
    m_value->setMinimumWidth(40);
    // A resize of the label does not arrive at this widget's own handlers, so a filter watches for
    // it.
    m_value->installEventFilter(this);
    // Ignored keeps the text's own width out of the layout, so the label takes the room it is
    // given and cutting the text cannot change that width.
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    boxColumn->addWidget(m_caption);
    boxColumn->addWidget(m_value);

    m_choose = new QPushButton(tr("Choose"), this);
    m_choose->setObjectName(QStringLiteral("pickPathChoose"));
    m_choose->setProperty("buttonStyle", QStringLiteral("filled"));
    m_choose->setEnabled(m_args.enabled);
    connect(m_choose, &QPushButton::clicked, this, &PickPathRow::choose);

    if (!m_args.narrow) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        if (m_args.leading) row->addWidget(m_args.leading);
        row->addWidget(box, 1);
        m_choose->setFixedWidth(110);
        row->addWidget(m_choose);
        if (m_args.trailing) row->addWidget(m_args.trailing);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        if (m_args.leading) column->addWidget(m_args.leading);
        column->addWidget(box);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(m_choose, 1);
        if (m_args.trailing) buttons->addWidget(m_args.trailing);
        column->addLayout(buttons);
    }
    updateValue();
}

QString PickPathRow::elideLines(const QString& text, const QFont& font, int width, int maxLines) {
    // Without a positive width there is nothing to cut against, so the text comes back whole.
    if (width <= 0) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 4, three lines are collected first; when a fourth begins, everything from
        // its start is squeezed into one elided line. Text of three lines or fewer leaves the loop
        // and is returned unchanged.
        if (lines.size() == maxLines - 1) {
            // The last line holds the rest, cut at the end.
            const QString rest = text.mid(line.textStart());
            layout.endLayout();
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            return lines.join(QLatin1Char('\n'));
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return text;
}

void PickPathRow::updateValue() {
    const QColor colour = palette().color(m_args.isPlaceholder ? QPalette::PlaceholderText : QPalette::Text);
    QPalette p = m_value->palette();
    // QLabel paints its text with the WindowText role, so the colour goes there whichever role it
    // was read from.
    p.setColor(QPalette::WindowText, colour);
    m_value->setPalette(p);
    // The label holds only the cut text; the full text stays in the arguments, so a wider label
    // can show more again.
    m_value->setText(elideLines(m_args.valueText, m_value->font(), m_value->width(), maxLines()));
    m_value->setToolTip(m_args.valueText);
}

void PickPathRow::choose() {
    if (!m_args.enabled) return;
    const std::optional<QString> path = PathPickerDialog::pick(this, tr("Field selection"), m_args.nodes);
    // The callback is tested too, because calling an empty std::function throws.
    if (path && m_args.onPicked) m_args.onPicked(*path);
}

bool PickPathRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_value && event->type() == QEvent::Resize) updateValue();
    return QWidget::eventFilter(watched, event);
}

void PickPathRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) m_choose->setText(tr("Choose"));
    // Both the line breaks and the colour are fixed when the label is filled, so a new font or
    // palette needs them worked out again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) updateValue();
    QWidget::changeEvent(event);
}
