#pragma once

#include <QWidget>

#include <functional>

class QButtonGroup;
class QToolButton;

// What the centre of the entity browser shows.
enum class CenterViewMode { grid, calendar };

// The two-segment switch between the table and the calendar: a table icon
// with "Table" and a calendar icon with "Calendar", exactly one segment
// selected (the current mode). The narrow form shows the icons only and no
// check mark; the wide form marks the selected segment with a check in
// place of its icon. The dense form has 16 px icons and lower segments.
class CenterViewToggle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    static constexpr int kDenseIconSize = 16;
    static constexpr int kHeight = 36;
    static constexpr int kDenseHeight = 30;

    explicit CenterViewToggle(QWidget* parent = nullptr);

    void setMode(CenterViewMode mode);
    void setForm(bool narrow, bool dense);
    CenterViewMode mode() const { return m_mode; }
    bool isNarrowForm() const { return m_narrow; }
    bool isDenseForm() const { return m_dense; }

    // Called when the user chooses the segment that is not selected.
    std::function<void(CenterViewMode mode)> onChosen;

    QToolButton* segment(CenterViewMode mode) const;
    // Whether the segment shows the check mark (the selected one, wide form).
    bool showsCheck(CenterViewMode mode) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QToolButton* m_table = nullptr;
    QToolButton* m_calendar = nullptr;
    QButtonGroup* m_group = nullptr;
    CenterViewMode m_mode = CenterViewMode::grid;
    bool m_narrow = false;
    bool m_dense = false;
};
