#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

// The way out of a broken cloud link: the relink guide and the number of
// unconfirmed local changes, with "Cancel" and the emphasised "Open database
// list".
class CloudRelinkDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreferredWidth = 560;
    static constexpr int kHeightLimit = 520;

    CloudRelinkDialog(qint64 pending, QWidget* parent = nullptr);

    static QString guideText(qint64 pending);

    QLabel* textLabel() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* openListButton() const { return m_openList; }

    // Shows the dialog over `parent`; true when "Open database list" closed it.
    static QCoro::Task<bool> ask(QWidget* parent, qint64 pending);

private:
    QLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_openList = nullptr;
};
