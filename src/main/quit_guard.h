#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

// Holds the close of the app's window until the work that must outlive the
// window is done: the first close is set aside while `finish` runs (the
// record form's pending edits saved, the record's lease given back), and
// the window is closed again when it has ended (its requests have limits of
// their own). A close while the work runs is set aside as well. When
// `finish` answers false (the user keeps a new record they typed into) the
// window stays open and a later close starts over.
//
// While the work runs longer than a moment the window says so: a layer over
// it tells that the program is closing and what it waits for.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    // How long the work runs before the window says that it waits.
    static constexpr int kShowWaitingAfterMs = 150;

    QuitGuard(QWidget& window, std::function<QCoro::Task<bool>()> finish, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> finishThenClose();
    void showWaiting();
    void hideWaiting();

    QPointer<QWidget> m_window;
    std::function<QCoro::Task<bool>()> m_finish;
    bool m_finishing = false;
    bool m_finished = false;
    QPointer<QWidget> m_waiting;
    QTimer* m_waitingTimer = nullptr;
};
