#pragma once

#include "application/db/db_gate_state.h"
#include "presentation/features/database/db_gate_tiles.h"

#include <QPixmap>
#include <QWidget>

class DbGateDialogs;
class DbGateTexts;
class DbGateTileFlow;
class DbGateTransferPanel;
class QBoxLayout;
class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

// The database catalogue, the page of /db: the local databases as cards in
// the user's order, opened with a click and reordered by dragging their
// handle, and the automatic open of the last database at start; "Import DB"
// and each card's "Export", "Rename" and "Delete"; the cloud databases of
// the account, each card's cloud button and the header's cloud indicators.
// Shows only a progress indicator while an open, import or export runs.
class DbGatePage : public QWidget {
    Q_OBJECT
public:
    // The environment's navigate also serves the "DB templates" button.
    explicit DbGatePage(DbGateState::Environment environment, QWidget* parent = nullptr);
    ~DbGatePage() override;

    // Opens the settings dialog over the page (builder mode is switched off
    // first by the opener); the settings button shows only once one is set.
    using SettingsOpener = std::function<void(QWidget* parent)>;
    void setSettingsOpener(SettingsOpener opener);
    QToolButton* settingsButton() const { return m_settings; }

    DbGateState& state() { return *m_state; }
    DbGateTileFlow* tileFlow() const { return m_flow; }
    // The header's cloud indicators: refreshing, and the last cloud error.
    QLabel* cloudRefreshIndicator() const { return m_cloudRefresh; }
    QLabel* cloudErrorIndicator() const { return m_cloudErrorMark; }
    DbGateTransferPanel* transferPanel() const { return m_transfers; }
    // The running file jobs, shown beside the busy indicator.
    DbGateTransferPanel* fileJobPanel() const { return m_fileJobs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void redraw();
    void applyGeometry();
    void openAt(int index);
    // The entry of a card, none while busy or when out of range.
    std::optional<DbEntry> entryAt(int index) const;
    void startEntrance();
    // A card's cloud button: upload, download, unlink or upload again.
    void onCloudRequested(const DbTileVm& tile);
    void updateCloudIndicators();
    void paintCloudIndicators();
    // The room right of the cards: the gutter, and the scroll bar's width
    // while the bar is hidden.
    void updateListGutter();

    std::shared_ptr<DbGateTexts> m_texts;
    std::shared_ptr<DbGateDialogs> m_dialogs;
    DbGateState* m_state = nullptr;
    std::function<void(const QString&)> m_navigate;
    SettingsOpener m_openSettings;
    bool m_started = false;
    bool m_contentVisible = false;
    bool m_contentAnimationScheduled = false;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_busyView = nullptr;
    QWidget* m_contentView = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QFrame* m_panel = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_settings = nullptr;
    QLabel* m_cloudRefresh = nullptr;
    QLabel* m_cloudErrorMark = nullptr;
    QPixmap m_refreshGlyph;
    QVariantAnimation* m_cloudPulse = nullptr;
    QLabel* m_error = nullptr;
    DbGateTransferPanel* m_transfers = nullptr;
    DbGateTransferPanel* m_fileJobs = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_holderLayout = nullptr;
    DbGateTileFlow* m_flow = nullptr;
    QLabel* m_empty = nullptr;
    QBoxLayout* m_bar = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_templates = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};
