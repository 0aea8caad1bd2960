#pragma once

#include "app/settings/settings_environment.h"
#include "application/meta/db_hash_snapshot.h"

#include <QCoro/QCoroTask>
#include <QScrollArea>

#include <optional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;
class SettingsActionRow;
class SettingsAppearanceSection;
class SettingsCloudSection;
class SettingsSection;
class SettingsUpdateSection;

// The settings dialog's body: a scrolling column with the appearance
// section, the guide row, the update and maintenance sections, the builder
// section and "Contact support". Holds the dialog's state: whether a
// whole-database refresh runs and the saved state hash.
class SettingsBody : public QScrollArea {
    Q_OBJECT
public:
    SettingsBody(SettingsEnvironment environment, bool isDbRoute, QString currentPath, QWidget* parent = nullptr);
    ~SettingsBody() override;

    // Denser rows and no right margin in the compact dialog.
    void setCompact(bool compact);

    bool refreshRunning() const { return m_refreshRunning; }
    const std::optional<DbHashSnapshot>& snapshot() const { return m_snapshot; }

    QCoro::Task<> loadHashSnapshot();
    QCoro::Task<> saveHashSnapshot();
    QCoro::Task<> runRefresh();
    QCoro::Task<> openSupportEmail();
    // "eu", "ru" or "custom": the region of the cloud server in the cloud
    // section's fields.
    QString helpRegion() const;

    // The sections, top to bottom.
    QList<SettingsSection*> sections() const;
    SettingsAppearanceSection* appearance() const { return m_appearance; }
    SettingsUpdateSection* updates() const { return m_updates; }
    SettingsSection* maintenance() const { return m_maintenance; }
    SettingsCloudSection* cloud() const { return m_cloud; }
    SettingsSection* builder() const { return m_builder; }
    SettingsActionRow* guideRow() const { return m_guide; }
    SettingsActionRow* refreshRow() const { return m_refresh; }
    SettingsActionRow* saveHashRow() const { return m_saveHash; }
    QCheckBox* builderSwitch() const { return m_builderSwitch; }
    QCheckBox* loggingSwitch() const { return m_loggingSwitch; }
    QPushButton* supportButton() const { return m_support; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void render();
    void turnBuilder(bool enabled);
    void openLink(const QUrl& url) const;
    bool openLinkChecked(const QUrl& url) const;
    QString languageCode() const;
    AppVersionInfo versionInfo() const;

    SettingsEnvironment m_env;
    const bool m_isDbRoute;
    const QString m_currentPath;
    bool m_refreshRunning = false;
    std::optional<DbHashSnapshot> m_snapshot;

    QVBoxLayout* m_column = nullptr;
    SettingsAppearanceSection* m_appearance = nullptr;
    SettingsActionRow* m_guide = nullptr;
    SettingsUpdateSection* m_updates = nullptr;
    SettingsSection* m_maintenance = nullptr;
    SettingsActionRow* m_refresh = nullptr;
    SettingsActionRow* m_saveHash = nullptr;
    SettingsCloudSection* m_cloud = nullptr;
    SettingsSection* m_builder = nullptr;
    QCheckBox* m_builderSwitch = nullptr;
    QCheckBox* m_loggingSwitch = nullptr;
    QPushButton* m_support = nullptr;
};
