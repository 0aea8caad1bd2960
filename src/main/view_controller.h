#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QSize>

#include <functional>
#include <memory>

class AppMain;
class PreferenceStore;
class ProgramInstanceLock;

// The app inside one view: the view widget that the host embeds into its
// window, and the app started in it from the event loop (so that the host
// has embedded the view by then).
class ViewController : public QObject {
    Q_OBJECT
public:
    using PreferenceStoreFactory = std::function<std::unique_ptr<PreferenceStore>()>;

    // The platform's preference store unless a factory is given.
    explicit ViewController(QSize size, PreferenceStoreFactory prefs = {});
    ~ViewController() override;

    // The view; deleted with the controller.
    QWidget* view() const { return m_view; }
    // The running app, or null before the entry point has run.
    AppMain* app() const { return m_app.get(); }

    // Runs the callback once after the view's next frame.
    void setNextFrameCallback(std::function<void()> callback);
    // Draws a frame from the event loop: on screen when the view is shown,
    // else into an image.
    void forceRedraw();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runMain();
    void frameDrawn();

    PreferenceStoreFactory m_prefs;
    // Taken before the app starts, held while it runs.
    std::unique_ptr<ProgramInstanceLock> m_instance;
    QPointer<QWidget> m_view;
    std::unique_ptr<AppMain> m_app;
    std::function<void()> m_nextFrame;
};
