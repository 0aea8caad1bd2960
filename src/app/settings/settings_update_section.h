#pragma once

#include "app/app_update_controller.h"
#include "app/settings/settings_section.h"

#include <QUrl>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The update section of the settings dialog: the status line, the installed
// and latest versions, the check interval, the last check, the release
// info, "Check now" and "Download", the last error and the version history.
// Shows an AppUpdateState; the buttons call back.
class SettingsUpdateSection : public SettingsSection {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> checkNow;
        std::function<void(const QUrl&)> openLink;
    };

    // `languageCode` gives the current language ("en" or "ru").
    SettingsUpdateSection(Actions actions, std::function<QString()> languageCode, QWidget* parent = nullptr);

    void setState(const AppUpdateState& state);

    // The subtitle for a state.
    static QString statusLine(const AppUpdateState& state);
    // A check time as 05.03.2024 14:07; "Never checked" for none.
    static QString lastCheckText(const std::optional<QDateTime>& time);
    // The address "Download" opens for a state, or none (no button).
    static std::optional<QUrl> downloadUrl(const AppUpdateState& state);

    QLabel* valueLabel(const char* name) const;
    QPushButton* checkButton() const { return m_check; }
    QPushButton* downloadButton() const { return m_download; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* checkingIndicator() const { return m_checking; }
    QScrollArea* historyArea() const { return m_historyArea; }
    QLabel* historyEmptyLabel() const { return m_historyEmpty; }
    QWidget* releaseInfo() const { return m_releaseInfoBox; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void render();
    void renderHistory();
    void layoutButtons();

    Actions m_actions;
    std::function<QString()> m_languageCode;
    AppUpdateState m_state;
    std::optional<QUrl> m_downloadUrl;

    QLabel* m_currentCaption = nullptr;
    QLabel* m_latestCaption = nullptr;
    QLabel* m_intervalCaption = nullptr;
    QLabel* m_lastCheckCaption = nullptr;
    QWidget* m_checking = nullptr;
    QWidget* m_releaseInfoBox = nullptr;
    QLabel* m_releaseInfoCaption = nullptr;
    QLabel* m_releaseInfo = nullptr;
    QBoxLayout* m_buttons = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_download = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_historyTitle = nullptr;
    QLabel* m_historyEmpty = nullptr;
    QScrollArea* m_historyArea = nullptr;
    QVBoxLayout* m_historyLayout = nullptr;
};
