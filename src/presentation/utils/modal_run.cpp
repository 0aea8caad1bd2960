/*
 * Runs dialogs and menus in a nested event loop and checks a QPointer afterwards, before touching
 * them again.
 */
#include "presentation/utils/modal_run.h"

#include <QMenu>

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

std::optional<int> ModalRun::choose(QMenu* menu, const QPoint& at) {
    const QPointer<QMenu> shown(menu);
    QAction* chosen = menu->exec(at);
    if (!shown) return std::nullopt;
    // Looked up before the delete, which also takes the actions the menu owns.
    const int index = chosen ? int(shown->actions().indexOf(chosen)) : -1;
    delete shown.data();
    if (index < 0) return std::nullopt;
    return index;
}
