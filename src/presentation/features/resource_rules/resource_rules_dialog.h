#pragma once

#include "presentation/widgets/dialog_frame.h"

#include <QCoro/QCoroTask>

#include <optional>

// The resource rules page's dialogs: the shared dialog frame, modal, with the
// page's confirmation and a way to await a dialog.
class ResourceRulesDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit ResourceRulesDialog(QWidget* parent = nullptr);

    // The question before a rule is deleted: `title`, `text`, "Cancel" and
    // the filled `acceptText`; true only for the accepting button.
    static QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString acceptText);

    // Opens the dialog and waits for it; none when it went without closing
    // (its parent was destroyed).
    static QCoro::Task<std::optional<int>> openAndWait(QDialog* dialog);
};
