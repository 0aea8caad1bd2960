#pragma once

#include "main/brelloquin_engine.h"

#include <QMainWindow>
#include <QStringList>

class EngineLibrary;

// The Linux host's main window: a top-level window that embeds the app's
// view, the counterpart of the Windows host's engine window. It stays
// hidden until the view has drawn its first frame, cannot be made smaller
// than 460 x 620, lets the app see each of its events first, and shuts the
// app down when it closes.
class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{460, 620};

    // The library must stay loaded while the window lives.
    HostWindow(EngineLibrary& engine, QStringList arguments);
    ~HostWindow() override;

    // Sets the title and geometry and starts the app in the window, hidden.
    // False when the app's view could not be created.
    bool createWindow(const QString& title, QPoint origin, QSize size);
    // Ends the event loop with 0 once the window has closed.
    void quitWhenClosed(bool quit) { m_quitWhenClosed = quit; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void destroyController();

    EngineLibrary& m_engine;
    QStringList m_arguments;
    BrelloquinViewController* m_controller = nullptr;
    bool m_quitWhenClosed = false;
};
