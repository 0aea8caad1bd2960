#pragma once

#include "application/update/app_update_snapshot.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QStringList>

#include <functional>
#include <optional>

class LinkOpener;
class QLabel;
class QPushButton;

// The strip under the top bar that announces a new version: the title with
// the version, the info text, at most five bullets of changes (the info as
// the one bullet when the version lists none), the last check's error, and
// "Later" and "Update". "Update" dismisses the banner first and then opens
// the version's https link, if it has one.
class UpdateBanner : public QFrame {
    Q_OBJECT
public:
    // What the banner shows: the app's update snapshot and the text of the
    // last failed check.
    struct Content {
        std::optional<AppUpdateSnapshot> snapshot;
        std::optional<QString> error;
    };
    struct Options {
        // Snoozes the shown version (AppUpdateController::dismissBanner).
        std::function<QCoro::Task<>()> dismiss;
        // The link for a version's details and download addresses;
        // appDistributionUpdateUrl when empty.
        std::function<std::optional<QUrl>(const std::optional<QString>& details,
                                          const std::optional<QString>& download)>
            updateUrl;
        // LinkOpener::app() when null.
        LinkOpener* links = nullptr;
        // The language of the interface ("en" or "ru").
        std::function<QString()> languageCode;
    };

    static constexpr int kMaxBullets = 5;

    explicit UpdateBanner(Options options, QWidget* parent = nullptr);

    void setContent(Content content);

    // The bullet items for an entry: its changes in the language, else its
    // info as the only item; at most kMaxBullets.
    static QStringList bullets(const AppUpdateVersionEntry& entry, const QString& languageCode);

    QLabel* titleLabel() const { return m_title; }
    QLabel* infoLabel() const { return m_info; }
    QLabel* bulletsLabel() const { return m_bullets; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* laterButton() const { return m_later; }
    QPushButton* updateButton() const { return m_update; }

    // "Update": dismisses, waits for it, then opens the link when it is https.
    QCoro::Task<> update();

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QString languageCode() const;

    Options m_options;
    Content m_content;
    QLabel* m_title = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_bullets = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_update = nullptr;
};
