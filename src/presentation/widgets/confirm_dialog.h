#pragma once

#include "presentation/widgets/dialog_frame.h"

#include <QStringList>

// A question before a destructive step: the title, the
// paragraphs in a scrolling box, "Cancel" and the accepting button.
class ConfirmDialog : public DialogFrame {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QStringList& paragraphs, const QString& acceptText,
                         QWidget* parent = nullptr);

    // Shows the dialog; true only for the accepting button.
    static bool ask(QWidget* parent, const QString& title, const QStringList& paragraphs, const QString& acceptText);
};
