#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class QMenu;
class QPoint;

// Runs a dialog made on the heap modally over a parent that may go while it
// runs. A dialog on the stack whose parent is deleted inside its event loop
// (a page replaced by the router, a window closed by a flow that goes on) is
// deleted twice: once with the parent, once at the end of its scope. Here
// the parent's deletion takes the dialog, exec() reports it, and the caller
// reads the dialog only while it still exists; a dialog that outlived its
// run is deleted with the run.
//
//   auto* box = new QMessageBox(parent);
//   ModalRun run(box);
//   if (!run.exec()) return false;  // the parent went meanwhile
//   return box->clickedButton() == yes;
//
// A context menu runs the same way (`choose`): made on the heap, its
// parent may go while it is shown.
//
// Every modal dialog is run this way; a coroutine that waits for a dialog
// opened with open() uses DialogFinished, which resumes it also when the
// dialog is destroyed first.
class ModalRun {
public:
    explicit ModalRun(QDialog* dialog) : m_dialog(dialog) {}
    ~ModalRun() { delete m_dialog.data(); }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // Runs the dialog; false when it was destroyed before it ended.
    bool exec();
    // The result code of a run that ended; QDialog::Rejected otherwise.
    int result() const { return m_result; }
    // The dialog, none once it has gone.
    QDialog* dialog() const { return m_dialog.data(); }

    // Runs a dialog made on the heap and reads its answer with `read` once
    // it ended; a dialog destroyed before that answers with the empty value
    // of read's type (none, false). The dialog goes with the run.
    //
    //   return ModalRun::ask(new NewDbDialog(parent), [](NewDbDialog& d) { return d.result(); });
    template <typename Dialog, typename Read>
    static auto ask(Dialog* dialog, Read read) -> decltype(read(*dialog)) {
        ModalRun run(dialog);
        if (!run.exec()) return {};
        return read(*dialog);
    }
    // Runs a dialog made on the heap; true when it ended accepted.
    static bool accepted(QDialog* dialog);
    // Shows a menu made on the heap at `at` until it closes and gives the
    // position among its actions of the one chosen; none when nothing was
    // chosen or the menu went with its parent meanwhile, so that a caller
    // reads nothing of an owner that has gone. The menu goes with the run.
    static std::optional<int> choose(QMenu* menu, const QPoint& at);

private:
    QPointer<QDialog> m_dialog;
    int m_result = QDialog::Rejected;
};
