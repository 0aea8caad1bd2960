#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

// The way out of a cloud structure change met while local changes wait:
// what resolving does (the changes that still fit the new structure are
// sent, a copy of the database beside it keeps the others, then the
// database is updated from the cloud), with "Cancel" and the emphasised
// "Send and update".
class CloudSchemaResolveDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreferredWidth = 560;
    static constexpr int kHeightLimit = 520;

    explicit CloudSchemaResolveDialog(QWidget* parent = nullptr);

    static QString guideText();

    QLabel* textLabel() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* resolveButton() const { return m_resolve; }

    // Shows the dialog over `parent`; true when "Send and update" closed it.
    static QCoro::Task<bool> ask(QWidget* parent);

private:
    QLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_resolve = nullptr;
};
