/*
 * Builds the frame that field editors share (label, control row, action buttons and refusal
 * reason) and turns raw events of the text area into signals the form acts on. Events arrive only
 * from widgets passed to watchTextArea. The refusal is held in one string, empty while there is
 * none, from which the reason line, tooltip and border are derived. A theme change derives the
 * colours again.
 */
#include "presentation/widgets/record_form/field_editor.h"

#include "presentation/widgets/field_label.h"
#include "presentation/widgets/field_label_tooltip.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Marks a text area shown in the read-only colours.
constexpr char kReadOnlyLook[] = "readOnlyLook";

// Lightness runs from 0 to 255, so windows in the darker half get the pale red and the others the
// deep red.
QColor errorColor(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
}

}  // namespace

// The nesting is this widget, the tooltip wrapper, then the content with label, rows and reason.
// Widgets made without a parent get one when their layout places them. A field without a label
// shows its name.
FieldEditor::FieldEditor(const FieldMeta& field, QString scope, QWidget* parent)
    : QWidget(parent), m_field(field), m_scope(std::move(scope)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_label = new FieldLabel(field.label.isEmpty() ? field.name : field.label);
    column->addWidget(m_label);
    m_outerRow = new QHBoxLayout;
    m_outerRow->setContentsMargins(0, 0, 0, 0);
    m_outerRow->setSpacing(8);
    m_controlRow = new QHBoxLayout;
    m_controlRow->setContentsMargins(0, 0, 0, 0);
    m_controlRow->setSpacing(2);
    // The stretch of 1 gives spare width to the controls; the action column is added later with 0
    // and keeps its own width.
    m_outerRow->addLayout(m_controlRow, 1);
    column->addLayout(m_outerRow);
    m_reason = new QLabel;
    m_reason->setObjectName(QStringLiteral("refusalReason"));
    m_reason->setWordWrap(true);
    m_reason->hide();
    column->addWidget(m_reason);

    m_tooltip = new FieldLabelTooltip(m_label->text(), content);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_tooltip);
    // The width comes from the surrounding layout alone, so a long label cannot widen the box.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Does nothing by default, so editors without text need no version of their own; the same goes for
// showStoredValue.
void FieldEditor::replaceText(const QString&) {}

void FieldEditor::showStoredValue(const SqlValue&) {}

void FieldEditor::setEffectiveReadOnly(bool readOnly) {
    // Kept as well as applied, because setInlineActions reads it for buttons created later.
    m_readOnly = readOnly;
    for (QPushButton* button : std::as_const(m_actionButtons)) button->setEnabled(!readOnly);
}

// isAncestorOf is false for the widget itself and for widgets in another window, so the focus in a
// popup window does not count as inside.
bool FieldEditor::hasFocusInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void FieldEditor::removeFocus() {
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == this || isAncestorOf(focus)))
        focus->clearFocus();
}

int FieldEditor::caretPosition() const {
    if (const auto* line = qobject_cast<const QLineEdit*>(textWidget())) return line->cursorPosition();
    if (const auto* multi = qobject_cast<const QPlainTextEdit*>(textWidget())) return multi->textCursor().position();
    return 0;
}

void FieldEditor::setCaretPosition(int position) {
    if (auto* line = qobject_cast<QLineEdit*>(textWidget())) {
        line->setCursorPosition(position);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(textWidget())) {
        QTextCursor cursor = multi->textCursor();
        // characterCount includes the closing paragraph mark: "abc" counts 4, so the last caret
        // position is 3, and an empty document allows only 0. QTextCursor ignores a position out
        // of range, hence the clamp.
        cursor.setPosition(std::clamp(position, 0, static_cast<int>(multi->document()->characterCount()) - 1));
        multi->setTextCursor(cursor);
    }
}

void FieldEditor::markInvalid(const QString& reason) {
    // A repeated refusal, as on each further keystroke, does not set the style sheet again.
    if (m_invalidReason == reason) return;
    m_invalidReason = reason;
    applyInvalidLook();
}

void FieldEditor::clearInvalid() {
    if (m_invalidReason.isEmpty()) return;
    m_invalidReason.clear();
    applyInvalidLook();
}

void FieldEditor::updateReason() {
    m_reason->setText(m_invalidReason);
    QPalette palette = m_reason->palette();
    palette.setColor(QPalette::WindowText, errorColor(this->palette()));
    m_reason->setPalette(palette);
    // The line shows only with the focus, so eventFilter calls this again on FocusIn and hides the
    // line on FocusOut. The border and tooltip stay meanwhile.
    m_reason->setVisible(!m_invalidReason.isEmpty() && hasFocusInside());
}

void FieldEditor::applyInvalidLook() {
    updateReason();
    QWidget* area = textWidget();
    if (!area) return;
    area->setToolTip(m_invalidReason);
    // Declarations the editor keeps in any case (the password mark).
    const QString base = area->property("baseStyleSheet").toString();
    if (m_invalidReason.isEmpty()) {
        area->setStyleSheet(base);
    } else {
        // The rule becomes, for example, "QLineEdit { border: 1px solid #b3261e; border-radius:
        // 3px; ... }". The selector keeps the border off child widgets. The base text goes inside
        // the braces, so it must be plain declarations without a selector.
        area->setStyleSheet(
            QStringLiteral("%1 { border: 1px solid %2; border-radius: 3px; %3 }")
                .arg(QString::fromLatin1(area->metaObject()->className()), errorColor(area->palette()).name(), base));
    }
}

void FieldEditor::setInlineActions(const QList<FieldAction>& actions) {
    if (actions.isEmpty()) return;
    m_actionsColumn = new QVBoxLayout;
    m_actionsColumn->setContentsMargins(0, 0, 0, 0);
    m_actionsColumn->setSpacing(4);
    for (const FieldAction& action : actions) {
        auto* button = new QPushButton(action.label);
        button->setObjectName(QStringLiteral("fieldAction:") + action.actionId);
        // A click must not take the focus from the text, which would emit focusLost and commit the
        // field before the action runs.
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("buttonStyle", QStringLiteral("outlined"));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setEnabled(!m_readOnly);
        // Copied because the list the action belongs to may be gone when the button is clicked.
        const QString id = action.actionId;
        connect(button, &QPushButton::clicked, this, [this, id] { emit actionTriggered(id); });
        m_actionsColumn->addWidget(button);
        m_actionButtons << button;
    }
    m_actionsColumn->addStretch(1);
    m_outerRow->addLayout(m_actionsColumn, 0);
}

QToolButton* FieldEditor::addIconButton(const QString& tooltip) {
    auto* button = new QToolButton;
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Compact, so that a date editor of half a narrow row keeps room for text.
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 24);
    m_controlRow->addWidget(button);
    return button;
}

// A scroll area such as QPlainTextEdit gets keys and focus itself but mouse and menu events on its
// viewport, so both are watched. A line edit has no viewport and passes null.
void FieldEditor::watchTextArea(QWidget* area, QWidget* viewport) {
    area->installEventFilter(this);
    if (viewport) viewport->installEventFilter(this);
}

bool FieldEditor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        // Focus and key events count only from the text area itself; presses and menu requests
        // below are taken from either watched widget.
        if (watched == textWidget()) updateReason();
        break;
    case QEvent::KeyPress:
        if (watched == textWidget() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            emit escapePressed();
            // Consumed, so Escape does not also reach a surrounding dialog and close it.
            return true;
        }
        break;
    case QEvent::FocusOut:
        // A menu or a dialog opened from the editor keeps it focused.
        if (watched == textWidget() && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            m_reason->hide();
            emit focusLost();
        }
        break;
    // Reported but not consumed: the area still places its caret.
    case QEvent::MouseButtonPress: emit pointerPressed(static_cast<QMouseEvent*>(event)->button()); break;
    // Consumed, so the area does not open its own menu beside the form's.
    case QEvent::ContextMenu: emit menuRequested(static_cast<QContextMenuEvent*>(event)->globalPos()); return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FieldEditor::mousePressEvent(QMouseEvent* event) {
    // A press on the label or a margin belongs to the editor, not to the
    // empty form behind it.
    if (QWidget* target = focusTarget(); target && target->focusPolicy() != Qt::NoFocus)
        target->setFocus(Qt::MouseFocusReason);
    // An accepted press does not travel on to the form's own mousePressEvent.
    event->accept();
}

void FieldEditor::applyTextAreaLook(QWidget* area, bool readOnly) {
    // The property is the mark by which changeEvent finds the areas to recolour.
    area->setProperty(kReadOnlyLook, readOnly);
    if (!readOnly) {
        // No colours of its own: the area follows the theme.
        area->setPalette(QPalette());
        return;
    }
    // Only the two roles are set, from the editor's current palette;
    // changeEvent sets them again when the theme changes.
    const QPalette current = palette();
    QColor fill = current.color(QPalette::Mid);
    const QColor base = current.color(QPalette::Window);
    const double alpha = 0.35;
    // Mixes 35% Mid with 65% Window into an opaque colour: channels of 0.4 and 0.9 give 0.14 +
    // 0.585 = 0.725.
    fill = QColor::fromRgbF(float(fill.redF() * alpha + base.redF() * (1 - alpha)),
                            float(fill.greenF() * alpha + base.greenF() * (1 - alpha)),
                            float(fill.blueF() * alpha + base.blueF() * (1 - alpha)));
    QColor text = current.color(QPalette::WindowText);
    text.setAlphaF(0.72f);
    QPalette look;
    look.setColor(QPalette::Base, fill);
    look.setColor(QPalette::Text, text);
    area->setPalette(look);
}

void FieldEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // Setting a child's palette sends the change event to that child, not back to this editor, so
    // the loop does not trigger itself.
    for (QWidget* area : findChildren<QWidget*>()) {
        if (area->property(kReadOnlyLook).toBool()) applyTextAreaLook(area, true);
    }
    // The error colour depends on how light the window is, so a shown refusal has to be coloured
    // again.
    applyInvalidLook();
}
