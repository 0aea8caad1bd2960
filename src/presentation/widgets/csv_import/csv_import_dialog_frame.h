#pragma once

#include "presentation/utils/dialog_finished.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <optional>

class QPushButton;

// The common frame of the CSV import dialogs: `content` in the adaptive
// dialog frame (which scrolls what does not fit) above a row of
// right-aligned buttons, the last one emphasised as the default.
void layOutCsvImportDialog(QDialog* dialog, QWidget* content, const QList<QPushButton*>& buttons, int width,
                           std::optional<int> heightLimit);

// Opens the dialog and waits until it closes; its answer() then, none when
// it was deleted meanwhile. The dialog is deleted later.
template <typename Dialog>
QCoro::Task<decltype(std::declval<Dialog&>().answer())> askCsvImportDialog(Dialog* dialog) {
    const QPointer<Dialog> watched(dialog);
    dialog->open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    if (!closed || !watched) co_return std::nullopt;
    const auto answer = watched->answer();
    watched->deleteLater();
    co_return answer;
}
