/*
 * Owns the app's view and starts the app inside it. The constructor only builds an empty widget;
 * runMain follows from the event loop, takes the instance lock and creates AppMain only when the
 * lock is held. Paint events seen by the event filter release the next-frame callback.
 */
#include "main/view_controller.h"

#include "app/program_instance_lock.h"
#include "core/prefs/settings_preference_store.h"
#include "main/app_main.h"

#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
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
    // The delay lets the host embed the view first: AppMain works on view.window(), which before
    // embedding would be the view itself.
    QTimer::singleShot(0, this, &ViewController::runMain);
}

ViewController::~ViewController() {
    // The order matters: no callback reaches the host during teardown, the app goes while its view
    // still exists, and the instance lock is released last.
    m_nextFrame = nullptr;
    m_app.reset();
    delete m_view;
    m_instance.reset();
}

void ViewController::runMain() {
    if (!m_view) return;
    std::unique_ptr<PreferenceStore> prefs = m_prefs();
    // Only the settings store supplies a lock base and has leftovers to sweep; a store from
    // another factory gives an empty base.
    auto* settings = dynamic_cast<SettingsPreferenceStore*>(prefs.get());
    m_instance = std::make_unique<ProgramInstanceLock>(settings ? settings->lockBase() : QString());
    if (!m_instance->held()) {
        // Another copy runs on these preferences: nothing of the app starts
        // here, no database is opened; the window ends with the message.
        const QString text = ProgramInstanceLock::alreadyRunningText(*prefs);
        std::fprintf(stderr, "brelloquin: %s\n", qPrintable(text));
        std::fflush(stderr);
        QWidget* window = m_view->window();
        auto* box = new QMessageBox(QMessageBox::Information, ProgramInstanceLock::alreadyRunningTitle(), text,
                                    QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, window, &QWidget::close);
        // open returns at once, so the host's event loop goes on and m_app stays null.
        box->open();
        return;
    }
    // No other copy writes these preferences now: what an interrupted
    // write of the store left goes.
    if (settings) settings->sweepInterruptedWrites();
    m_app = std::make_unique<AppMain>(*m_view, std::move(prefs));
}

void ViewController::setNextFrameCallback(std::function<void()> callback) { m_nextFrame = std::move(callback); }

void ViewController::forceRedraw() {
    QTimer::singleShot(0, this, [this] {
        if (!m_view) return;
        if (m_view->isVisible()) {
            m_view->repaint();
            return;
        }
        // A hidden widget ignores repaint, but render still sends it a paint event, which the
        // event filter needs. The size is at least 1 x 1 because a null image can't be painted on.
        QImage frame(m_view->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_view->render(&frame);
    });
}

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    // Several paints may queue several calls; the first takes the callback and the rest find none.
    if (watched == m_view && event->type() == QEvent::Paint && m_nextFrame) {
        // Reported after the frame is complete, not from inside its painting.
        QTimer::singleShot(0, this, &ViewController::frameDrawn);
    }
    return QObject::eventFilter(watched, event);
}

void ViewController::frameDrawn() {
    // The member is emptied before the call, so a callback that sets a new one doesn't lose it.
    if (auto callback = std::exchange(m_nextFrame, nullptr)) callback();
}
