#pragma once

#include <QString>

#include <chrono>
#include <functional>

// A transient message as its caller builds it; shown unchanged by the
// snack bar messenger.
struct SnackBar {
    SnackBar() = default;
    explicit SnackBar(QString text_, Qt::TextFormat format_ = Qt::PlainText)
        : text(std::move(text_)), format(format_) {}

    QString text;
    Qt::TextFormat format = Qt::PlainText;  // Qt::RichText for HTML content
    std::chrono::milliseconds duration{4000};
    QString actionLabel;  // no action when empty
    std::function<void()> onAction;
    bool floating = false;  // floating above the content, or a strip along the bottom
    // Stays until the user takes its action (or the caller dismisses it),
    // shown at once beside the queue: the bars queued show above it.
    bool untilDismissed = false;
};

// The bar's plain text, trimmed: the text itself, or for rich text its
// plain-text content.
QString snackBarText(const SnackBar& bar);
