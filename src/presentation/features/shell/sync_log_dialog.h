#pragma once

#include <QDialog>

class DbSession;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

// "sync_log (latest 200)": the newest change-log entries, newest first, as
// selectable text in a scrolling area, with "Copy" and a close button.
class SyncLogDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 760;
    static constexpr int kAreaHeight = 420;
    static constexpr int kAreaMinimumWidth = 200;
    static constexpr int kAreaMinimumHeight = 120;

    SyncLogDialog(QString text, QWidget* parent = nullptr);

    // The dialog's text read from the session's database: the entries,
    // "sync_log is empty", or "Could not read sync_log:" and the failure on
    // a new line.
    static QString load(const DbSession& session);

    const QString& text() const { return m_text; }
    QLabel* textLabel() const { return m_label; }
    QScrollArea* scrollArea() const { return m_area; }
    QPushButton* copyButton() const { return m_copy; }
    QToolButton* closeButton() const { return m_close; }

private:
    void copyText();

    QString m_text;
    QLabel* m_label = nullptr;
    QScrollArea* m_area = nullptr;
    QPushButton* m_copy = nullptr;
    QToolButton* m_close = nullptr;
};
