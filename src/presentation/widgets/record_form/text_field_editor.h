#pragma once

#include "presentation/widgets/record_form/field_editor.h"

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The editor of int, real, text and multi-line fields, shaped by the type
// and the display format:
// - text_multiline: exactly uiRows lines (3 without), scrolling inside and
//   handing the wheel to the enclosing pane at its ends; Enter starts a line;
// - real: only digits, "-", ".", "," and white space can be typed;
// - "pass": the text hidden behind "•" unless revealed by the eye button;
// - "link" and "mail": a button that opens the text as a link or a mail.
// The eye, link and mail buttons stay usable while the editor is read-only.
class TextFieldEditor : public FieldEditor {
    Q_OBJECT
public:
    TextFieldEditor(const FieldMeta& field, QString scope, bool revealed, QWidget* parent = nullptr);

    QWidget* textWidget() const override;
    QString text() const override;
    void replaceText(const QString& text) override;
    void setEffectiveReadOnly(bool readOnly) override;
    void selectAllWithoutJumpToEnd() override;
    QMenu* createStandardMenu() override;
    bool mayCopyAll() const override;

    bool isPassword() const { return m_password; }
    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);

    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* plainTextEdit() const { return m_multi; }
    QToolButton* revealButton() const { return m_reveal; }
    QToolButton* openLinkButton() const { return m_link; }
    QToolButton* writeMailButton() const { return m_mail; }

    // The number of text lines of a multi-line editor.
    static int rowsOf(const FieldMeta& field);

signals:
    void revealToggled(bool revealed);
    void openLinkRequested();
    void writeMailRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyPasswordMode();
    void retranslate();

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QToolButton* m_reveal = nullptr;
    QToolButton* m_link = nullptr;
    QToolButton* m_mail = nullptr;
    bool m_password = false;
    bool m_revealed = false;
    bool m_refilling = false;
};
