#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

// A question of the template update with two answers: a title, a text, a
// text button that declines and a filled one that confirms. Only the
// confirming button answers yes; the declining one, Escape and closing the
// window answer no.
class TemplateUpdateQuestion : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreferredWidth = 420;

    struct Texts {
        QString title;
        QString text;
        QString decline;
        QString confirm;
    };

    TemplateUpdateQuestion(const QString& objectName, const Texts& texts, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }
    QPushButton* declineButton() const { return m_decline; }
    QPushButton* confirmButton() const { return m_confirm; }

    // Shows the question modally over `parent`; true only when the confirming
    // button closed it (false too when it went away unanswered).
    static QCoro::Task<bool> ask(QWidget* parent, QString objectName, Texts texts);

private:
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_decline = nullptr;
    QPushButton* m_confirm = nullptr;
};
