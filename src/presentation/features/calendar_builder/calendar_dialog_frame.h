#pragma once

#include <QDialog>

#include <optional>

class AdaptiveDialogContent;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame of the calendar builder's dialogs: the title on top, the body in
// the shared adaptive content frame, "Cancel" and the accepting button at the
// bottom right. Escape and closing the window count as Cancel.
class CalendarDialogFrame : public QDialog {
    Q_OBJECT
public:
    explicit CalendarDialogFrame(const QString& title, QWidget* parent = nullptr);

    // "Delete calendar" with "Cancel" and "Delete"; true only for "Delete".
    static bool confirmDeleteView(QWidget* parent, const QString& viewName);

protected:
    void showEvent(QShowEvent* event) override;
    // The body, `width` wide as far as the window allows.
    void setBody(QWidget* body, int width);
    // "Cancel": closes without an answer.
    QPushButton* addCancelButton();
    // The filled button; `isDefault` makes Enter press it.
    QPushButton* addAcceptButton(const QString& text, bool isDefault = true);

private:
    QVBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    AdaptiveDialogContent* m_frame = nullptr;
    int m_bodyWidth = 0;
};
