#pragma once

#include <QDialog>

#include <optional>

class AdaptiveDialogContent;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame of the builder's, calendar builder's and resource rules' dialogs:
// the title on top, the body inside the shared adaptive content frame, the
// buttons at the bottom right. Escape and closing the window count as Cancel.
class DialogFrame : public QDialog {
    Q_OBJECT
public:
    explicit DialogFrame(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void setTitle(const QString& title);
    // The body, at most `width` wide (less the screen margin) and, with a
    // limit, at most that high.
    void setBody(QWidget* body, int width, std::optional<int> heightLimit = std::nullopt);
    // A text button that closes the dialog without a result.
    QPushButton* addCancelButton(const QString& text);
    // The default button; what it does is the caller's.
    QPushButton* addAcceptButton(const QString& text, const QString& objectName);

private:
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    AdaptiveDialogContent* m_frame = nullptr;
    int m_bodyWidth = 0;
};
