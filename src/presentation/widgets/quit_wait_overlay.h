#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;

// Covers a window that is closing while it waits for work that must end
// first: a dimmed layer over the whole window with a card in its middle
// that says the program is closing and what it waits for, with a busy ring.
// It follows the window's size and takes the input meant for what it
// covers, so nothing under it is changed while the window waits.
class QuitWaitOverlay : public QWidget {
    Q_OBJECT
public:
    explicit QuitWaitOverlay(QWidget& window);

    // The card's texts in the current language.
    static QString title();
    static QString detail();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void fitCard();

    QPointer<QWidget> m_window;
    QFrame* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};
