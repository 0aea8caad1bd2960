/*
 * Restores the main window's geometry at start and writes it back after changes. init() applies
 * the saved bounds or a centred default, shows the window and then watches its events. Each move
 * or resize restarts one timer, and its expiry stores the geometry the window has by then, so a
 * burst of events ends in a single save. The window is held by a guarded pointer, so a late save
 * does nothing once it is gone.
 */
#include "app/window_state_service.h"

#include "core/prefs/preference_store.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

const QString kX = QStringLiteral("window_x");
const QString kY = QStringLiteral("window_y");
const QString kW = QStringLiteral("window_w");
const QString kH = QStringLiteral("window_h");

// A finite stored coordinate as a widget coordinate; a stored value far
// outside any screen must not overflow the conversion.
int toCoordinate(double value) {
    // A stored 1e12 becomes QWIDGETSIZE_MAX. NaN would pass through the clamp unchanged, so the
    // caller must rule it out first.
    return int(std::clamp(std::round(value), double(-QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX)));
}

class QtSaveTimer : public WindowStateService::SaveTimer {
public:
    QtSaveTimer() {
        m_timer.setSingleShot(true);
        m_timer.setInterval(WindowStateService::kSaveDelayMs);
        // The callback is looked up when the timer fires, so the service can set it after
        // construction.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { elapsed(); });
    }
    void restart() override { m_timer.start(); }

private:
    QTimer m_timer;
};

}  // namespace

WindowStateService::WindowStateService(QWidget& window, PreferenceStore& prefs, QObject* parent)
    : WindowStateService(window, prefs, std::make_unique<QtSaveTimer>(), parent) {}

WindowStateService::WindowStateService(QWidget& window, PreferenceStore& prefs, std::unique_ptr<SaveTimer> saveTimer,
                                       QObject* parent)
    : QObject(parent), m_window(&window), m_prefs(prefs), m_saveTimer(std::move(saveTimer)) {
    m_saveTimer->elapsed = [this] { save(); };
}

WindowStateService::~WindowStateService() = default;

std::optional<QRect> WindowStateService::readSavedBounds(const PreferenceStore& prefs) {
    const auto x = prefs.getDouble(kX), y = prefs.getDouble(kY), w = prefs.getDouble(kW), h = prefs.getDouble(kH);
    if (!x || !y || !w || !h) return std::nullopt;
    for (double value : {*x, *y, *w, *h}) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    // Checked before rounding: a width of 459.7 is refused although it would round to 460. The
    // position is then dropped too, and the window opens at its default place.
    if (*w < kMinimumSize.width() || *h < kMinimumSize.height()) return std::nullopt;
    return QRect(toCoordinate(*x), toCoordinate(*y), toCoordinate(*w), toCoordinate(*h));
}

void WindowStateService::init() {
    if (!m_window) return;
    const std::optional<QRect> saved = readSavedBounds(m_prefs);
    m_window->setWindowTitle(QStringLiteral("Brelloquin"));
    m_window->setMinimumSize(kMinimumSize);
    if (saved) {
        m_window->resize(saved->size());
        m_window->move(saved->topLeft());
    } else {
        m_window->resize(kDefaultSize);
        const QScreen* screen = m_window->screen();
        // With no screen the area is the default rectangle itself, which puts the window at 0, 0.
        const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(), kDefaultSize);
        // On a free area of 1920 x 1040 at the origin, the centres are (959, 519) and (639, 359),
        // so the window goes to (320, 160).
        m_window->move(area.center() - QRect(QPoint(), kDefaultSize).center());
    }
    m_window->show();
    m_window->activateWindow();
    m_window->setFocus();
    // Watching starts after the window is placed and shown, so events delivered during the first
    // placement schedule no save.
    if (!m_following) {
        m_window->installEventFilter(this);
        m_following = true;
    }
}

bool WindowStateService::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Move) onWindowMove();
        if (event->type() == QEvent::Resize) onWindowResize();
    }
    // The base class does not consume the event, so the window still handles its own moves and
    // resizes.
    return QObject::eventFilter(watched, event);
}

void WindowStateService::_scheduleSave() { m_saveTimer->restart(); }

void WindowStateService::save() {
    if (!m_window) return;
    const QPoint position = m_window->pos();
    const QSize size = m_window->size();
    m_prefs.setDouble(kX, position.x());
    m_prefs.setDouble(kY, position.y());
    m_prefs.setDouble(kW, size.width());
    m_prefs.setDouble(kH, size.height());
}
