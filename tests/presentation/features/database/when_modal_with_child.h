#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `act` on the modal dialog that has a child named `child`, as soon as
// one is shown; the calling test goes on while the dialog runs.
inline void whenModalWithChild(const QString& child, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, child, act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->findChild<QWidget*>(child)) return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// Clicks the button named `button` of the modal dialog that has one, as soon
// as it is shown.
inline void clickWhenModalShows(const QString& button) {
    whenModalWithChild(button, [button](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    });
}
