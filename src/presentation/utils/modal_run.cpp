#include "presentation/utils/modal_run.h"

bool ModalRun::exec() {
    if (!m_dialog) return false;
    const int result = m_dialog->exec();
    if (!m_dialog) return false;
    m_result = result;
    return true;
}

bool ModalRun::accepted(QDialog* dialog) {
    ModalRun run(dialog);
    return run.exec() && run.result() == QDialog::Accepted;
}
