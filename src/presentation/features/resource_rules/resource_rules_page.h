#pragma once

#include "presentation/features/resource_rules/resource_rules_dialogs.h"

#include <QWidget>

#include <functional>
#include <memory>

class DbSessionProvider;
class QLabel;
class QListWidget;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class ResourceRulesController;

// The resource rules, the page of /builder/resource-rules: a panel
// with the back button, the title, "add rule" (only with tables),
// "diagnostics" (only with rules; busy while a run is under way) and the
// list of rules; beside it the selected rule with its chips and its
// resources. A load (and the index ensuring it includes) shows only a
// progress indicator, a load failure only its text.
class ResourceRulesPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        DbSessionProvider* sessions = nullptr;
        std::function<void(const QString& location)> navigate;
        // "en" or "ru"; "en" without.
        std::function<QString()> languageCode;
        // For tests: the dialogs; the real ones without.
        std::shared_ptr<ResourceRulesDialogs> dialogs;
    };

    // The rule panel is 300 px wide while the page leaves the details at
    // least kDetailsRoom; in a narrower page it gives way down to
    // kNarrowPanelWidth, so that the details still fit at the window's
    // smallest size.
    static constexpr int kPanelWidth = 300;
    static constexpr int kNarrowPanelWidth = 180;
    static constexpr int kDetailsRoom = 280;
    static int panelWidthFor(int pageWidth);

    explicit ResourceRulesPage(Options options, QWidget* parent = nullptr);
    ~ResourceRulesPage() override;

    ResourceRulesController& controller() { return *m_controller; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPanel();
    void retranslate();
    void redraw();
    void fillList();
    void fillDetails();
    void recolour();

    std::function<void(const QString&)> m_navigate;
    ResourceRulesController* m_controller = nullptr;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingView = nullptr;
    QLabel* m_errorView = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_panel = nullptr;
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_diagnostics = nullptr;
    QWidget* m_diagnosticsBusy = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QLabel* m_noRules = nullptr;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_detailsStack = nullptr;
    QLabel* m_noSelection = nullptr;
    QScrollArea* m_detailsScroll = nullptr;
    // What the list shows now.
    QList<ResourceRuleMeta> m_listedRules;
    const MetaRegistry* m_listedRegistry = nullptr;
};
