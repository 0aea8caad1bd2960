#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;

// The table picker of the narrow layout: a sheet risen from the bottom edge
// over its parent, one row per table with a check mark on the active one. A
// tap on a row closes it with that key; a tap beside the sheet or Escape
// closes it with none. It deletes itself once closed.
class TablePickerSheet : public QWidget {
    Q_OBJECT
public:
    using Chosen = std::function<void(const std::optional<QString>& key)>;

    // `rows`: keys with their titles, in order.
    TablePickerSheet(const QList<std::pair<QString, QString>>& rows, const QString& activeKey, Chosen chosen,
                     QWidget* parent);

    QListWidget* list() const { return m_list; }
    QWidget* panel() const { return m_panel; }
    // Closes the sheet with `key` (none: dismissed).
    void finish(const std::optional<QString>& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_panel = nullptr;
    QListWidget* m_list = nullptr;
    Chosen m_chosen;
    bool m_done = false;
};
