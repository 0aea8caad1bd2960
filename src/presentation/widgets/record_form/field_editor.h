#pragma once

#include "data/sqlite/sql_value.h"
#include "domain/meta/field_meta.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class FieldLabel;
class FieldLabelTooltip;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The editor of one field in the record form: the field's label floating
// above, the editing control with its small buttons, and, when the form
// hands them over, a column of the field's action buttons 8 px to the
// right. The whole editor is wrapped in a FieldLabelTooltip.
//
// Editors only show and report; the form decides what is saved. Text
// editors report user edits (never a refill), Enter, focus loss and the
// pointer presses and menu requests of their text area.
class FieldEditor : public QWidget {
    Q_OBJECT
public:
    FieldEditor(const FieldMeta& field, QString scope, QWidget* parent = nullptr);

    const FieldMeta& field() const { return m_field; }
    // The entity key, "::" and the field name.
    const QString& scope() const { return m_scope; }

    // The text area (a QLineEdit or a QPlainTextEdit) of editors that have
    // one; null for the switch and the lookup display.
    virtual QWidget* textWidget() const { return nullptr; }
    bool hasTextEditor() const { return textWidget() != nullptr; }
    virtual QString text() const { return {}; }
    // Replaces the text without reporting an edit; the caret goes to the end.
    virtual void replaceText(const QString& text);
    // The record's stored value, shown by editors that show it directly (the
    // switch, the lookup display, the date editors' buttons).
    virtual void showStoredValue(const SqlValue& value);
    // Read-only when the field is or the form is.
    virtual void setEffectiveReadOnly(bool readOnly);
    bool effectiveReadOnly() const { return m_readOnly; }
    // The control keyboard focus goes to, or null when it takes none.
    virtual QWidget* focusTarget() const { return textWidget(); }

    // Whether the keyboard focus is on the editor or inside it.
    bool hasFocusInside() const;
    void removeFocus();
    // The caret's place in the text (0 without a text area).
    int caretPosition() const;
    void setCaretPosition(int position);

    // The typed text cannot be read: an error outline and the reason, under
    // the field while it has the focus and as a tooltip, until clearInvalid.
    void markInvalid(const QString& reason);
    void clearInvalid();
    bool isMarkedInvalid() const { return !m_invalidReason.isEmpty(); }
    QString invalidReason() const { return m_invalidReason; }
    // The line under the field that says why its text is refused.
    QLabel* reasonLabel() const { return m_reason; }

    // The whole text selected with the caret at the start, so the view does
    // not jump to the end.
    virtual void selectAllWithoutJumpToEnd() {}
    // The text area's standard menu; null for editors without text.
    virtual QMenu* createStandardMenu() { return nullptr; }
    // Whether "Copy all" may copy the text (false while a secret is hidden).
    virtual bool mayCopyAll() const { return !text().isEmpty(); }

    // The field's action buttons inside the editor, in order.
    void setInlineActions(const QList<FieldAction>& actions);
    QList<QPushButton*> inlineActionButtons() const { return m_actionButtons; }

    FieldLabel* label() const { return m_label; }

signals:
    void edited();
    void enterPressed();
    // Escape in the text area: the typing is to be reverted.
    void escapePressed();
    void focusLost();
    void pointerPressed(Qt::MouseButton button);
    void menuRequested(const QPoint& globalPos);
    void actionTriggered(const QString& actionId);

protected:
    // The row the editing control and its buttons go into.
    QHBoxLayout* controlRow() const { return m_controlRow; }
    // A small icon button that never takes the keyboard focus.
    QToolButton* addIconButton(const QString& tooltip);
    // Reports focus loss, presses and menu requests of the text area (and of
    // its viewport, for a scroll area).
    void watchTextArea(QWidget* area, QWidget* viewport = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Colours of a read-only text area, kept in step with the theme, or
    // the normal ones.
    void applyTextAreaLook(QWidget* area, bool readOnly);
    void changeEvent(QEvent* event) override;

private:
    void applyInvalidLook();
    void updateReason();

    FieldMeta m_field;
    QString m_scope;
    bool m_readOnly = false;
    QString m_invalidReason;
    FieldLabel* m_label;
    QLabel* m_reason;
    FieldLabelTooltip* m_tooltip;
    QHBoxLayout* m_controlRow;
    QHBoxLayout* m_outerRow;
    QVBoxLayout* m_actionsColumn = nullptr;
    QList<QPushButton*> m_actionButtons;
};
