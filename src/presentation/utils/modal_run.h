#pragma once

#include <QDialog>
#include <QPointer>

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

private:
    QPointer<QDialog> m_dialog;
    int m_result = QDialog::Rejected;
};
