#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

// The frame the cloud badge's guide dialogs share: the cloud header, a
// scrollable guide text, and "Cancel" beside one emphasised button that
// accepts. Subclasses give the texts (in their own translation context) and
// the object names tests and styles find.
class CloudGuideDialog : public QDialog {
public:
    static constexpr int kPreferredWidth = 560;
    static constexpr int kHeightLimit = 520;

    struct Texts {
        QString dialogName;
        QString text;
        QString textName;
        QString cancel;
        QString confirm;
        QString confirmName;
    };

    QLabel* textLabel() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    CloudGuideDialog(const Texts& texts, QWidget* parent);

    QPushButton* confirmButton() const { return m_confirm; }

    // Opens `dialog` (made on the heap) and awaits its end; true when it was
    // accepted. A dialog closed by its parent going ends as not accepted.
    static QCoro::Task<bool> openAndAwait(QDialog* dialog);

private:
    QLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};
