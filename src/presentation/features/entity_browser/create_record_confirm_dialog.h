#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "Create record": the table's title and, below it, the new record's start
// as shown; Create accepts, Cancel or any other close rejects.
class CreateRecordConfirmDialog : public QDialog {
    Q_OBJECT
public:
    CreateRecordConfirmDialog(const QString& tableTitle, const QString& start, QWidget* parent = nullptr);

    QLabel* content() const { return m_content; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* createButton() const { return m_create; }

private:
    QLabel* m_content = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
};
