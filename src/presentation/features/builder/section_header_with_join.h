#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;

// The header of a lookup filter section: the title, an information icon
// with the tooltip, "Clear filter" and, with two rows or more, the "Join"
// dropdown (AND or OR).
class SectionHeaderWithJoin : public QWidget {
    Q_OBJECT
public:
    SectionHeaderWithJoin(const QString& title, const QString& tooltip, bool narrow, bool showJoin, const QString& join,
                          std::function<void(const QString&)> onJoinChanged, std::function<void()> onClear,
                          QWidget* parent = nullptr);

    QComboBox* joinBox() const { return m_join; }
    QPushButton* clearButton() const { return m_clear; }

private:
    QComboBox* m_join = nullptr;
    QPushButton* m_clear = nullptr;
};
