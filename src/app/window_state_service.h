#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class PreferenceStore;
class QWidget;

// Restores the main window's bounds at start and remembers them: one save
// 250 ms after the last move or resize, none when the window closes.
//
// Bounds are stored as the doubles window_x, window_y (the frame's top-left
// corner) and window_w, window_h (the size of the window's contents), the
// units in which a window is moved and resized, so a stored rectangle is
// restored exactly.
class WindowStateService : public QObject {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{1280, 720};
    static constexpr QSize kMinimumSize{460, 620};
    static constexpr int kSaveDelayMs = 250;

    // The wait before a save. The service restarts it at every move or
    // resize; `elapsed` runs once it passes without another restart.
    class SaveTimer {
    public:
        virtual ~SaveTimer() = default;
        virtual void restart() = 0;
        std::function<void()> elapsed;
    };

    // The store must outlive the service; a pending save is dropped when the
    // window goes first. Waits kSaveDelayMs on a single-shot QTimer.
    WindowStateService(QWidget& window, PreferenceStore& prefs, QObject* parent = nullptr);
    // As above with another wait (tests fire it by hand).
    WindowStateService(QWidget& window, PreferenceStore& prefs, std::unique_ptr<SaveTimer> saveTimer,
                       QObject* parent = nullptr);
    ~WindowStateService() override;

    // Sizes, titles ("Brelloquin") and places the window: at the saved bounds
    // when there are any, else 1280 x 720 centred on its screen; minimum
    // 460 x 620. Then shows and focuses it and starts following its moves
    // and resizes.
    void init();

    // The saved bounds: present only when all four keys hold finite numbers
    // and the size is at least the minimum. Values beyond the largest widget
    // coordinate are clamped to it.
    static std::optional<QRect> readSavedBounds(const PreferenceStore& prefs);

    void onWindowMove() { _scheduleSave(); }
    void onWindowResize() { _scheduleSave(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _scheduleSave();
    void save();

    QPointer<QWidget> m_window;
    PreferenceStore& m_prefs;
    std::unique_ptr<SaveTimer> m_saveTimer;
    bool m_following = false;
};
