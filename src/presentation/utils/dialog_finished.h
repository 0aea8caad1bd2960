#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <optional>

// Awaits the end of a dialog opened with open(): resumes with its result code
// when it finishes, or with none when it is destroyed first (its parent went,
// for example). A plain wait on QDialog::finished never resumes in that case,
// and the waiting coroutine's frame, with everything it holds, is never freed.
//
//   dialog->open();
//   const std::optional<int> result = co_await DialogFinished(dialog);
//
// A null dialog resumes at once with none. The resumption for a destroyed
// dialog runs inside its destruction: the code after the wait must only look
// at guarded pointers and finish.
class DialogFinished {
public:
    explicit DialogFinished(QDialog* dialog) : m_dialog(dialog) {}
    // Moved only before the wait starts (the coroutine machinery passes it
    // on); the connections made while waiting point at the awaiter in place.
    DialogFinished(DialogFinished&&) = default;
    DialogFinished& operator=(DialogFinished&&) = delete;

    bool await_ready() const noexcept { return m_dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting);
    std::optional<int> await_resume() const noexcept { return m_result; }

private:
    void finish(std::optional<int> result);

    QPointer<QDialog> m_dialog;
    std::coroutine_handle<> m_waiting;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    std::optional<int> m_result;
};
