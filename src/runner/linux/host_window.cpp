/*
 * Hosts the app's view as the central widget of a top-level window and ties the app's controller
 * to that window's life. Events go to the controller first while there is one, and closing or
 * destroying the window destroys it.
 */
#include "runner/linux/host_window.h"

#include "runner/linux/engine_library.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include <vector>

HostWindow::HostWindow(EngineLibrary& engine, QStringList arguments)
    : m_engine(engine), m_arguments(std::move(arguments)) {
    setMinimumSize(kMinimumSize);
}

HostWindow::~HostWindow() { destroyController(); }

bool HostWindow::createWindow(const QString& title, QPoint origin, QSize size) {
    destroyController();
    setWindowTitle(title);
    move(origin);
    resize(size);

    // argv only borrows these bytes, so utf8 has to live through the create call.
    std::vector<QByteArray> utf8;
    for (const QString& argument : m_arguments) utf8.push_back(argument.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& argument : utf8) argv.push_back(argument.constData());
    const BrelloquinEngineProject project{int(argv.size()), argv.data()};

    m_controller = m_engine.create(size.width(), size.height(), &project);
    if (!m_controller) return false;
    auto* view = static_cast<QWidget*>(m_engine.nativeWindow(m_controller));
    if (!view) {
        destroyController();
        return false;
    }
    setCentralWidget(view);
    view->setFocus();
    // Set before the redraw is forced, so that the frame it brings finds the callback in place. A
    // plain function pointer cannot capture, so the window travels as the argument.
    m_engine.setNextFrameCallback(
        m_controller, [](void* window) { static_cast<HostWindow*>(window)->show(); }, this);
    m_engine.forceRedraw(m_controller);
    return true;
}

bool HostWindow::event(QEvent* event) {
    intptr_t result = 0;
    // An event the app takes never reaches QMainWindow, so closeEvent() does not run for a close
    // handled there.
    if (m_controller && m_engine.handleTopLevelMessage(m_controller, this, uint32_t(event->type()), 0,
                                                       reinterpret_cast<intptr_t>(event), &result)) {
        return result != 0;
    }
    return QMainWindow::event(event);
}

void HostWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // A refused close leaves the app running.
    if (!event->isAccepted()) return;
    destroyController();
    if (m_quitWhenClosed) QCoreApplication::exit(0);
}

void HostWindow::destroyController() {
    if (!m_controller) return;
    // The view is the app's: it leaves this window before the app ends.
    if (QWidget* view = takeCentralWidget()) view->setParent(nullptr);
    // The member is null before destroy runs, so events arriving meanwhile bypass the app and a
    // repeated call does nothing.
    m_engine.destroy(std::exchange(m_controller, nullptr));
}
