/*
 * Edits one field in either a single-line or a multi-line Qt widget. The constructor creates just
 * one of m_line and m_multi by field type, and the other methods branch on which exists. Typing
 * leaves as the edited signal, while replaceText fills the widget without raising it. A
 * single-line field can also carry one icon button, chosen by display format: reveal, link or
 * mail. For a password, m_revealed decides what is readable, and together with the read-only state
 * what can be selected.
 */
#include "presentation/widgets/record_form/text_field_editor.h"

#include "presentation/widgets/record_form/form_icons.h"
#include "presentation/widgets/record_form/form_value_rules.h"
#include "presentation/widgets/scroll_boundary_handoff.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>

TextFieldEditor::TextFieldEditor(const FieldMeta& field, QString scope, bool revealed, QWidget* parent)
    : FieldEditor(field, std::move(scope), parent), m_revealed(revealed) {
    const QString format = FormValueRules::formatOf(field);
    if (field.type == FieldType::TextMultiline) {
        m_multi = new QPlainTextEdit;
        m_multi->setObjectName(QStringLiteral("editor:") + field.name);
        // Tab moves on to the next field instead of inserting a tab character.
        m_multi->setTabChangesFocus(true);
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int lines = rowsOf(field);
        const int frame = m_multi->frameWidth() * 2;
        const int margin = static_cast<int>(m_multi->document()->documentMargin() * 2);
        // Margin and frame count twice, for top and bottom. With a line spacing of 16, 3 lines, a
        // margin of 4 and a frame of 1, the height is 48 + 8 + 2 = 58.
        m_multi->setFixedHeight(m_multi->fontMetrics().lineSpacing() * lines + margin + frame);
        new ScrollBoundaryHandoff(m_multi);
        // textChanged also fires when the program sets the text, so m_refilling has to mute it
        // during replaceText.
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_refilling) emit edited();
        });
        controlRow()->addWidget(m_multi, 1);
        watchTextArea(m_multi, m_multi->viewport());
    } else {
        m_line = new QLineEdit;
        m_line->setObjectName(QStringLiteral("editor:") + field.name);
        // The pattern limits characters, not their order: "1-2" can be typed, and whether it is a
        // number is left to later parsing.
        if (field.type == FieldType::Real)
            m_line->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9\\-.,\\s]*")), m_line));
        // textEdited fires for user changes only, so setText needs no guard here.
        connect(m_line, &QLineEdit::textEdited, this, [this] { emit edited(); });
        connect(m_line, &QLineEdit::returnPressed, this, [this] { emit enterPressed(); });
        controlRow()->addWidget(m_line, 1);
        watchTextArea(m_line);

        const QColor iconColor = palette().color(QPalette::ButtonText);
        if (format == QLatin1String("pass")) {
            // The flag and the button must both be set before applyPasswordMode runs: it returns
            // early without the flag and puts an icon on the button.
            m_password = true;
            m_reveal = addIconButton(QString());
            m_reveal->setObjectName(QStringLiteral("reveal"));
            connect(m_reveal, &QToolButton::clicked, this, [this] {
                // setRevealed has already flipped m_revealed when the signal goes out, so
                // listeners get the new state.
                setRevealed(!m_revealed);
                emit revealToggled(m_revealed);
            });
            // A hidden secret of a read-only editor cannot be selected.
            connect(m_line, &QLineEdit::selectionChanged, this, [this] {
                // deselect raises selectionChanged again; the hasSelectedText test ends that
                // second round.
                if (m_line->isReadOnly() && !m_revealed && m_line->hasSelectedText()) m_line->deselect();
            });
            applyPasswordMode();
        } else if (format == QLatin1String("link")) {
            m_link = addIconButton(QString());
            m_link->setObjectName(QStringLiteral("openLink"));
            m_link->setIcon(FormIcons::icon(FormIcons::Kind::link, iconColor));
            connect(m_link, &QToolButton::clicked, this, &TextFieldEditor::openLinkRequested);
        } else if (format == QLatin1String("mail")) {
            m_mail = addIconButton(QString());
            m_mail->setObjectName(QStringLiteral("writeMail"));
            m_mail->setIcon(FormIcons::icon(FormIcons::Kind::mail, iconColor));
            connect(m_mail, &QToolButton::clicked, this, &TextFieldEditor::writeMailRequested);
        }
    }
    // Comes last because it sets tooltips on whichever button was created above.
    retranslate();
}

int TextFieldEditor::rowsOf(const FieldMeta& field) {
    // A missing, zero or negative row count gives 3 rows.
    return field.uiRows && *field.uiRows > 0 ? static_cast<int>(*field.uiRows) : 3;
}

QWidget* TextFieldEditor::textWidget() const {
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

QString TextFieldEditor::text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

void TextFieldEditor::replaceText(const QString& text) {
    if (m_line) {
        m_line->setText(text);
        m_line->setCursorPosition(static_cast<int>(text.size()));
        return;
    }
    // The signal arrives while setPlainText is still running, so the flag must be up before the
    // call and down only after it.
    m_refilling = true;
    m_multi->setPlainText(text);
    m_multi->moveCursor(QTextCursor::End);
    m_refilling = false;
}

void TextFieldEditor::setEffectiveReadOnly(bool readOnly) {
    FieldEditor::setEffectiveReadOnly(readOnly);
    if (m_line)
        m_line->setReadOnly(readOnly);
    else
        m_multi->setReadOnly(readOnly);
    applyTextAreaLook(textWidget(), readOnly);
    // Text selected while the field was editable would otherwise stay selected, as switching to
    // read-only raises no selectionChanged.
    if (m_password && readOnly && !m_revealed) m_line->deselect();
}

void TextFieldEditor::selectAllWithoutJumpToEnd() {
    if (m_line) {
        const int length = static_cast<int>(m_line->text().size());
        // A negative length puts the anchor at the end and the cursor at 0, so the view stays at
        // the start. Five characters give setSelection(5, -5).
        m_line->setSelection(length, -length);
        return;
    }
    QTextCursor cursor = m_multi->textCursor();
    cursor.movePosition(QTextCursor::End);
    // KeepAnchor leaves the anchor at the end and moves only the cursor, for the same effect.
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    m_multi->setTextCursor(cursor);
}

QMenu* TextFieldEditor::createStandardMenu() {
    // Each call builds a new menu, which the caller has to delete.
    return m_line ? m_line->createStandardContextMenu() : m_multi->createStandardContextMenu();
}

// A password may be copied only while it is revealed, whether or not the field is read-only.
bool TextFieldEditor::mayCopyAll() const { return !text().isEmpty() && (!m_password || m_revealed); }

void TextFieldEditor::setRevealed(bool revealed) {
    if (m_revealed == revealed) return;
    m_revealed = revealed;
    applyPasswordMode();
    // The tooltip depends on m_revealed as well, so it is set again after the icon.
    retranslate();
}

void TextFieldEditor::applyPasswordMode() {
    if (!m_password) return;
    m_line->setEchoMode(m_revealed ? QLineEdit::Normal : QLineEdit::Password);
    // Hidden text shows "•" whatever the style's own mark is.
    m_line->setProperty("baseStyleSheet",
                        m_revealed ? QString() : QStringLiteral("lineedit-password-character: 8226;"));
    // While the editor is marked invalid its current sheet stays, and only the property takes the
    // new base.
    if (!isMarkedInvalid()) m_line->setStyleSheet(m_line->property("baseStyleSheet").toString());
    // The icon shows what a click will do: a crossed eye while the text is readable, an open eye
    // while it is hidden.
    m_reveal->setIcon(FormIcons::icon(m_revealed ? FormIcons::Kind::eyeOff : FormIcons::Kind::eye,
                                      palette().color(QPalette::ButtonText)));
    // Hiding the text again drops a selection made while it was revealed.
    if (m_line->isReadOnly() && !m_revealed) m_line->deselect();
}

void TextFieldEditor::retranslate() {
    // Each button may be null: plain and multi-line fields have none, the others just one.
    if (m_reveal) m_reveal->setToolTip(m_revealed ? tr("Hide") : tr("Show"));
    if (m_link) m_link->setToolTip(tr("Open link"));
    if (m_mail) m_mail->setToolTip(tr("Write email"));
}

void TextFieldEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FieldEditor::changeEvent(event);
}
