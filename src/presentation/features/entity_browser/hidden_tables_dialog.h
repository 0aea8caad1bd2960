#pragma once

#include "domain/meta/meta_registry.h"

#include <QDialog>
#include <QSet>

class QListWidget;
class QPushButton;

// The hidden-tables dialog: every table with a title, by title, each with a
// check box ticked while it is hidden. Cancel (or any other close) keeps the
// caller's set; Save hands back the working copy, which also keeps the
// hidden tables the list does not show (blank titles).
class HiddenTablesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeightLimit = 420;

    HiddenTablesDialog(const MetaRegistry& registry, QSet<QString> hidden, QWidget* parent = nullptr);

    const QSet<QString>& working() const { return m_working; }
    QListWidget* list() const { return m_list; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

private:
    QSet<QString> m_working;
    QListWidget* m_list = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};
