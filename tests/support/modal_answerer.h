#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

// Answers every question a modal dialog asks while it lives: clicks the
// button named `answer` and counts the confirmation questions
// ("builderConfirmDialog", such as "Discard the new record?").
class ModalAnswerer {
public:
    explicit ModalAnswerer(const char* answer) : m_answer(QString::fromLatin1(answer)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog == m_last) return;
            m_last = dialog;
            if (dialog->objectName() == QLatin1String("builderConfirmDialog")) ++asked;
            if (auto* button = dialog->findChild<QPushButton*>(m_answer)) button->click();
        });
        m_timer.start();
    }

    int asked = 0;

private:
    QString m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
