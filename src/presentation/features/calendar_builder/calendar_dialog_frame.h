#pragma once

#include "presentation/widgets/dialog_frame.h"

// The calendar builder's dialogs: the shared dialog frame with its title
// given at construction, "Cancel" and the accepting button at the bottom
// right.
class CalendarDialogFrame : public DialogFrame {
    Q_OBJECT
public:
    explicit CalendarDialogFrame(const QString& title, QWidget* parent = nullptr);

    // "Delete calendar" with "Cancel" and "Delete"; true only for "Delete".
    static bool confirmDeleteView(QWidget* parent, const QString& viewName);

protected:
    // "Cancel": closes without an answer.
    QPushButton* addCancelButton();
    // The filled button; `isDefault` makes Enter press it.
    QPushButton* addAcceptButton(const QString& text, bool isDefault = true);
};
