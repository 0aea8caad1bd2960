#pragma once

#include "app/settings/settings_environment.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class AdaptiveDialogContent;
class QLabel;
class QPushButton;
class SettingsBody;

// The settings dialog: the title with the app's version, the body in the
// adaptive dialog frame (560 wide) and "Close". Compact while the app
// window is narrower than 600: it then keeps 12 from each side of the
// window and is at least the window's width less 24; otherwise it keeps 40
// from each side. Decided again whenever the window is resized. The dialog
// takes the window's height less those margins; the body scrolls.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 600;

    // `isDbRoute`: opened over the database catalogue; `currentPath`: the
    // route's path when it was opened (kept as it is while open).
    SettingsDialog(SettingsEnvironment environment, bool isDbRoute, QString currentPath, QWidget* parent);

    // Shows the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> showModal(QWidget* parent, SettingsEnvironment environment, bool isDbRoute,
                                   QString currentPath);

    // "v." version " b" build, both trimmed; "v.2.1.0 b1" when either is blank.
    static QString loadVersionLabel(const AppVersionInfo& info);

    bool isCompact() const { return m_compact; }
    SettingsBody* body() const { return m_body; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void applyWindowWidth();
    QWidget* hostWindow() const;

    SettingsBody* m_body = nullptr;
    QWidget* m_box = nullptr;
    AdaptiveDialogContent* m_frame = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_close = nullptr;
    QPointer<QWidget> m_host;
    bool m_compact = false;
};
