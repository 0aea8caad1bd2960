/*
 * Builds a pane of caption, plain-text editor and error label, and separates the user's typing
 * from text written by the program. Both kinds of change reach the editor's textChanged signal;
 * setCode raises m_writing around its write, so edited goes out only while that flag is down. The
 * error label starts hidden and takes its colour from the pane's own palette, both when an error
 * is set and when the palette changes.
 */
#include "presentation/features/builder/code_panel.h"

#include "presentation/utils/fixed_pitch_font.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Picks by the window's lightness, which runs from 0 to 255: a #202020 window has 32 and gets the
// pale red, a white one has 255 and gets the dark red.
QColor errorColour(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
}

}  // namespace

// minLines must not exceed maxLines, since they become the editor's minimum and maximum height.
CodePanel::CodePanel(int minLines, int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines) {
    setObjectName(QStringLiteral("codePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_header = new QLabel(tr("Code"), this);
    m_header->setObjectName(QStringLiteral("codePanelHeader"));
    QFont headerFont = m_header->font();
    headerFont.setWeight(QFont::DemiBold);
    m_header->setFont(headerFont);
    column->addWidget(m_header, 0, Qt::AlignLeft);

    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("codePanelEditor"));
    const QFont mono = fixedPitchFont(12);
    m_editor->setFont(mono);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit#codePanelEditor { border: 1px solid palette(mid);"
                       " border-radius: 4px; padding: 4px; }"));
    // Tab moves the focus on instead of typing a tab character, so the keyboard can leave the
    // editor.
    m_editor->setTabChangesFocus(true);
    if (maxLines == 1) m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    const int line = QFontMetrics(mono).lineSpacing();
    // The 10 equals the style sheet's 1 px border and 4 px padding on both sides. With a line of
    // 16, a document margin of 4 and a frame of 1 this gives 8 + 2 + 10 = 20, so 18 to 24 lines
    // make 308 to 404 px.
    const int chrome = 2 * int(m_editor->document()->documentMargin()) + 2 * m_editor->frameWidth() + 10;
    m_editor->setMinimumHeight(minLines * line + chrome);
    m_editor->setMaximumHeight(maxLines * line + chrome);
    m_editor->installEventFilter(this);
    column->addWidget(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_writing) emit edited();
    });

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("codePanelError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    // The editor stops growing at its line limit; a taller pane keeps the
    // caption, the editor and the message together at its top.
    column->addStretch(1);
}

QString CodePanel::code() const { return m_editor->toPlainText(); }

void CodePanel::setCode(const QString& code) {
    // textChanged fires inside setPlainText, so the flag has to be up before the call and down
    // right after it.
    m_writing = true;
    m_editor->setPlainText(code);
    m_writing = false;
}

// No value hides the label and empties it.
void CodePanel::setErrorText(const std::optional<QString>& error) {
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, errorColour(this->palette()));
    m_error->setPalette(palette);
}

bool CodePanel::eventFilter(QObject* watched, QEvent* event) {
    // A one-line code takes no line breaks.
    if (watched == m_editor && m_maxLines == 1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true swallows the key before the editor sees it; Key_Enter is the one on the
        // keypad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CodePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) m_header->setText(tr("Code"));
    // Only the label's palette is set here, not the pane's, so this does not call itself again.
    if (event->type() == QEvent::PaletteChange && m_error->isVisible()) {
        QPalette palette = m_error->palette();
        palette.setColor(QPalette::WindowText, errorColour(this->palette()));
        m_error->setPalette(palette);
    }
    QWidget::changeEvent(event);
}
