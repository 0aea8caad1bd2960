#pragma once

#include "application/presets/preset_service.h"
#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class EntityBrowserController;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// The strip above the record grid: a leading control, then one chip per
// preset of the entity (the active one selected) and the "Presets" button,
// which opens the preset manager. While the list loads a thin progress line
// stands in for chips and button; a failed list shows the store's message
// with "Retry".
//
// The list is read when the bar is made, when another entity is set and
// after the manager closes; a new active preset only moves the selection.
class PresetBar : public QWidget {
    Q_OBJECT
public:
    // Activates the preset of that id; completes when it is shown.
    using ChangePreset = std::function<QCoro::Task<>(qint64)>;
    static constexpr int kProgressHeight = 2;

    PresetBar(EntityMeta entityMeta, ViewPreset activePreset, PresetService repo, ChangePreset onChangePreset,
              QWidget* parent = nullptr);
    // A bar that follows the controller: its entity, its active preset and
    // its preset store; a chip activates through the controller.
    static PresetBar* forController(EntityBrowserController& controller, QWidget* parent = nullptr);

    // Inputs, given again on every rebuild of the page.
    void setEntityMeta(const EntityMeta& entityMeta);
    void setActivePreset(const ViewPreset& preset);
    void setCompact(bool compact);
    void setDense(bool dense);
    // Shown first in the row; the bar takes ownership. Null clears it.
    void setLeading(QWidget* leading);

    bool loading() const { return m_loading; }
    const QList<ViewPreset>& presets() const { return m_presets; }
    QList<QPushButton*> chips() const;
    QPushButton* presetsButton() const { return m_presetsButton; }
    QWidget* progressLine() const { return m_progress; }
    QWidget* leading() const { return m_leading; }
    // The store's message while the list cannot be read, else empty.
    QString errorText() const;
    QPushButton* retryButton() const { return m_retry; }

    void load();
    QCoro::Task<> openManager();
    QCoro::Task<> tapChip(qint64 id);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    // The chip row is as high as its chips, and the scroll bar when it shows.
    void fitChipRowHeight();
    void updateSelection();
    void updatePresetsButton();
    QCoro::Task<> changePreset(qint64 id);

    EntityMeta m_entity;
    ViewPreset m_active;
    PresetService m_repo;
    ChangePreset m_onChangePreset;
    bool m_compact = false;
    bool m_dense = false;
    bool m_loading = true;
    QList<ViewPreset> m_presets;
    std::optional<QString> m_error;

    QHBoxLayout* m_row = nullptr;
    QPointer<QWidget> m_leading;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureText = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_loaded = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QPushButton* m_presetsButton = nullptr;
};
