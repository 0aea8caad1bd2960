#pragma once

#include "domain/meta/calendar_meta.h"

#include <QWidget>

#include <functional>
#include <optional>

class CalendarBuilderController;
class CalendarViewList;
class DbSessionProvider;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The calendar builder, the page of /builder/calendars: the calendar views
// of the open database and, for the selected one, its layout and the tables
// it shows. From 720 px of width on it draws a 280 px panel with the views
// beside the details; below, one column with a view drop-down. While a load
// runs (or a start-column index is built) it shows only a progress
// indicator; a load failure shows only its text; a failed write keeps the
// page as it was and says so in a logged snack bar.
class CalendarBuilderPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        DbSessionProvider* sessions = nullptr;
        std::function<void(const QString& location)> navigate;
    };

    // Below this width the narrow layout is drawn.
    static constexpr int kWideFrom = 720;

    explicit CalendarBuilderPage(Options options, QWidget* parent = nullptr);

    CalendarBuilderController& controller() { return *m_controller; }
    bool isNarrow() const { return m_narrow; }

    // The page's operations, each asking its dialog first.
    void createView();
    void renameView(const CalendarViewMeta& view);
    void deleteView(const CalendarViewMeta& view);
    void editLayout();
    void editSource(const std::optional<CalendarSourceMeta>& source);
    void deleteSource(const CalendarSourceMeta& source);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildLeftPanel();
    QWidget* buildNarrowBar();
    QToolButton* backButton(QWidget* parent);
    void retranslate();
    void redraw();
    void applyWidth();
    void showMessage(const QString& text);
    // Runs an operation after the control that asked for it has returned
    // (its row or card may be rebuilt by the operation).
    void later(std::function<void()> operation);

    CalendarBuilderController* m_controller = nullptr;
    std::function<void(const QString&)> m_navigate;
    bool m_narrow = false;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingView = nullptr;
    QLabel* m_errorView = nullptr;
    QWidget* m_content = nullptr;
    QFrame* m_leftPanel = nullptr;
    QFrame* m_divider = nullptr;
    CalendarViewList* m_list = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_newView = nullptr;
    QToolButton* m_newViewNarrow = nullptr;
    QList<QToolButton*> m_backButtons;
    QFrame* m_narrowBar = nullptr;
    QComboBox* m_viewCombo = nullptr;
    QVBoxLayout* m_detailsHost = nullptr;
    QWidget* m_details = nullptr;
};
