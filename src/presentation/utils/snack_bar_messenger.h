#pragma once

#include "presentation/utils/snack_bar.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;
class SnackBarLog;

// One shown (or queued) snack bar; it deletes itself once dismissed.
class SnackBarView : public QFrame {
    Q_OBJECT
public:
    explicit SnackBarView(const SnackBar& bar, QWidget* host);

    const SnackBar& bar() const { return m_bar; }
    // Hides the bar before its time; the next queued bar follows.
    void dismiss();

signals:
    void dismissed();

private:
    friend class SnackBarMessenger;
    void start();

    SnackBar m_bar;
    QLabel* m_label;
    QPushButton* m_action = nullptr;
    QTimer* m_timer;
    bool m_dismissed = false;
};

// Shows snack bars over a window, one at a time in the order asked, each for
// its duration, along the window's bottom edge; bars that stay until
// dismissed show at once at the very bottom, the passing ones above them. Lives as a child of the
// window; its log (which may be null) is where the logged snack bars write.
class SnackBarMessenger : public QObject {
    Q_OBJECT
public:
    SnackBarMessenger(QWidget* host, const SnackBarLog* log);

    // The messenger of the context's window, or of the nearest window that
    // owns it (a dialog's parent); null when none has one.
    static SnackBarMessenger* of(const QWidget* context);

    // Shows the bar now, or after the bars already queued.
    SnackBarView* showSnackBar(const SnackBar& bar);

    // The bar on screen, or null.
    SnackBarView* current() const { return m_queue.isEmpty() ? nullptr : m_queue.first().data(); }
    // The bars on screen until dismissed, oldest first.
    QList<SnackBarView*> staying() const;

    const SnackBarLog* log() const { return m_log; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places `view` with `below` pixels of bars under it; returns its height.
    int place(SnackBarView* view, int below) const;
    void placeAll() const;
    void showNext();

    QWidget* m_host;
    const SnackBarLog* m_log;
    QList<QPointer<SnackBarView>> m_queue;
    QList<QPointer<SnackBarView>> m_staying;
};
