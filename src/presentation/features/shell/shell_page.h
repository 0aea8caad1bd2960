#pragma once

#include "presentation/features/shell/top_bar.h"
#include "presentation/features/shell/update_banner.h"

#include <QDateTime>
#include <QWidget>

class PaletteKeeper;
class QScrollArea;

// The frame of every screen that works on a database or the template
// catalogue: the top bar, the update banner while an update waits to be
// installed, and the page, which takes the remaining height on the
// palette's app background. Below 420 pixels of width the column keeps 420
// and scrolls horizontally. The frame starts the due update check after
// its first show and whenever the application becomes active again.
class ShellPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        TopBar::Options bar;
        // The banner's dismiss, links and language; `update` and
        // `updateChanges` give what it shows.
        UpdateBanner::Options banner;
        std::function<UpdateBanner::Content()> update;
        ObservableBase* updateChanges = nullptr;
        // AppUpdateController::refreshIfDue.
        std::function<QCoro::Task<>()> refreshIfDue;
        // The current palette's app background; told of changes by the
        // bar's `themeChanges`.
        std::function<QColor()> appBackground;
        // The local time the banner's snooze is compared with; now when empty.
        std::function<QDateTime()> now;
    };

    static constexpr int kMinWidth = 420;

    // The frame takes `child` over.
    ShellPage(QWidget* child, Options options, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    TopBar* topBar() const { return m_bar; }
    UpdateBanner* banner() const { return m_banner; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The column of bar, banner and page.
    QWidget* column() const { return m_column; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshBanner();
    void applyBackground();
    void layoutColumn();
    void refreshIfDue();

    Options m_options;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    TopBar* m_bar = nullptr;
    UpdateBanner* m_banner = nullptr;
    QWidget* m_pageArea = nullptr;
    PaletteKeeper* m_pageBackground = nullptr;
    QWidget* m_child = nullptr;
    bool m_shown = false;
};
