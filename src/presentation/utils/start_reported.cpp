#include "presentation/utils/start_reported.h"

#include "data/sqlite/error_text.h"
#include "presentation/presentation_log_category.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace {

QCoro::Task<> awaitReported(QCoro::Task<> task, std::function<void(const QString&)> report) {
    QString failure;
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        failure = errorText(error);
        if (failure.isEmpty()) failure = QStringLiteral("Unknown error");
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (failure.isEmpty()) co_return;
    qCWarning(lcPresentation, "operation failed: %s", qUtf8Printable(failure));
    if (report) report(failure);
}

}  // namespace

void startReported(QCoro::Task<> task, std::function<void(const QString&)> report) {
    // The outer task catches everything, so nothing is lost although it is
    // not awaited.
    QCoro::Task<> reported = awaitReported(std::move(task), std::move(report));
    Q_UNUSED(reported);
}

void startReported(QWidget* context, QCoro::Task<> task) {
    // The operation may take its widget away (a section replaced when the
    // browser moves on); its window still shows the message.
    const QPointer<QWidget> widget(context);
    const QPointer<QWidget> window(context ? context->window() : nullptr);
    startReported(std::move(task), [widget, window](const QString& message) {
        if (QWidget* shown = widget ? widget.data() : window.data()) showLoggedSnackBar(shown, SnackBar(message));
    });
}
