#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class AdaptiveDialogContent;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame of the resource rules page's dialogs: the title on top, the body
// in the shared adaptive content frame (scrolling when the window is small),
// the buttons at the bottom right. Escape and closing the window count as
// Cancel.
class ResourceRulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ResourceRulesDialog(QWidget* parent = nullptr);

    // The question before a rule is deleted: `title`, `text`, "Cancel" and
    // the filled `acceptText`; true only for the accepting button.
    static QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString acceptText);

    // Opens the dialog and waits for it; none when it went without closing
    // (its parent was destroyed).
    static QCoro::Task<std::optional<int>> openAndWait(QDialog* dialog);

protected:
    void showEvent(QShowEvent* event) override;
    void setTitle(const QString& title);
    // The body, at most `width` wide (less the window's margin).
    void setBody(QWidget* body, int width);
    // A text button that closes the dialog without an answer.
    QPushButton* addCancelButton(const QString& text);
    // The default, filled button; what it does is the caller's.
    QPushButton* addAcceptButton(const QString& text, const QString& objectName);

private:
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    AdaptiveDialogContent* m_frame = nullptr;
    int m_bodyWidth = 0;
};
