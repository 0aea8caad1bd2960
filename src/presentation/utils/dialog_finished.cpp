#include "presentation/utils/dialog_finished.h"

void DialogFinished::await_suspend(std::coroutine_handle<> waiting) {
    m_waiting = waiting;
    QDialog* dialog = m_dialog.data();
    m_finished = QObject::connect(dialog, &QDialog::finished, dialog, [this](int result) { finish(result); });
    m_destroyed = QObject::connect(dialog, &QObject::destroyed, [this] { finish(std::nullopt); });
}

void DialogFinished::finish(std::optional<int> result) {
    // Both connections go before resuming: the coroutine may end and free this
    // awaiter, and a dialog deleted later must not resume it a second time.
    QObject::disconnect(m_finished);
    QObject::disconnect(m_destroyed);
    m_result = result;
    m_waiting.resume();
}
