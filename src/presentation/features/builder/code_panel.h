#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

// The "Code" pane of the builder's dialogs: an editable monospace text with
// its header and, when set, an error text under it in the error colour. The
// dialog writes the text with setCode; `edited` reports only the changes
// of the text the user makes, never the dialog's own writes and never a
// move of the cursor or the selection.
class CodePanel : public QWidget {
    Q_OBJECT
public:
    CodePanel(int minLines, int maxLines, QWidget* parent = nullptr);

    QString code() const;
    // The dialog's own write; does not count as an edit.
    void setCode(const QString& code);
    void setErrorText(const std::optional<QString>& error);

    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* errorLabel() const { return m_error; }

signals:
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_header = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_error = nullptr;
    int m_maxLines;
    bool m_writing = false;
};
