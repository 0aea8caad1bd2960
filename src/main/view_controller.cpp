#include "main/view_controller.h"

#include "core/prefs/settings_preference_store.h"
#include "main/app_main.h"

#include <QEvent>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

ViewController::ViewController(QSize size, PreferenceStoreFactory prefs) : m_prefs(std::move(prefs)) {
    if (!m_prefs) m_prefs = [] { return std::make_unique<SettingsPreferenceStore>(); };
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("brelloquinView"));
    m_view->resize(size);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->installEventFilter(this);
    QTimer::singleShot(0, this, &ViewController::runMain);
}

ViewController::~ViewController() {
    m_nextFrame = nullptr;
    m_app.reset();
    delete m_view;
}

void ViewController::runMain() {
    if (m_view) m_app = std::make_unique<AppMain>(*m_view, m_prefs());
}

void ViewController::setNextFrameCallback(std::function<void()> callback) { m_nextFrame = std::move(callback); }

void ViewController::forceRedraw() {
    QTimer::singleShot(0, this, [this] {
        if (!m_view) return;
        if (m_view->isVisible()) {
            m_view->repaint();
            return;
        }
        QImage frame(m_view->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_view->render(&frame);
    });
}

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::Paint && m_nextFrame) {
        // Reported after the frame is complete, not from inside its painting.
        QTimer::singleShot(0, this, &ViewController::frameDrawn);
    }
    return QObject::eventFilter(watched, event);
}

void ViewController::frameDrawn() {
    if (auto callback = std::exchange(m_nextFrame, nullptr)) callback();
}
