/*
 * Shows a running job's progress and turns attempts to close the dialog into a cancel request. The
 * button, reject(), closeEvent() and the filter on the parent's window all lead to requestCancel()
 * until finish() sets m_finished; after that, closing goes through. The job's side must therefore
 * call finish(), which takes the result from m_cancelRequested and then closes a window whose
 * closing was held back.
 */
#include "presentation/widgets/long_job_progress_dialog.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kPreferredWidth = 440;

}  // namespace

LongJobProgressDialog::LongJobProgressDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    // Room for two lines from the start, so a text that grows from one line to two does not change
    // the height.
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 2);
    m_bar = new QProgressBar;
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    auto* buttons = new QDialogButtonBox;
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_cancel, &QPushButton::clicked, this, &LongJobProgressDialog::requestCancel);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);

    auto* outer = new QVBoxLayout(this);
    m_frame = new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this);
    outer->addWidget(m_frame);
    retranslate();

    if (parent) {
        // Closing is seen by the top-level window, not by the parent widget inside it, so the
        // filter goes there.
        m_window = parent->window();
        m_window->installEventFilter(this);
    }
}

LongJobProgressDialog::~LongJobProgressDialog() {
    if (m_window) m_window->removeEventFilter(this);
}

void LongJobProgressDialog::setText(const QString& text) { m_text->setText(text); }

void LongJobProgressDialog::setProgress(qint64 done, qint64 total) {
    if (total <= 0) {
        m_bar->setRange(0, 0);
        return;
    }
    // The bar counts in int: large totals are scaled to per mille.
    const bool scaled = total > std::numeric_limits<int>::max();
    // The range is set first because QProgressBar ignores a value outside its range. With done
    // 1,500,000,000 of 3,000,000,000 the total exceeds int, so the bar shows 500 of 1000; 250 of
    // 200 is cut to 200.
    m_bar->setRange(0, scaled ? 1000 : static_cast<int>(total));
    m_bar->setValue(scaled ? static_cast<int>(done * 1000 / total) : static_cast<int>(std::min(done, total)));
}

void LongJobProgressDialog::showEvent(QShowEvent* event) {
    // The preferred width, as far as the window allows: the line of text
    // changes with every slice and should not rewrap the dialog each time.
    const int width = AdaptiveDialogContent::limitsFor(m_frame->windowSize(), kPreferredWidth, std::nullopt).width();
    m_frame->setMinimumWidth(width);
    QDialog::showEvent(event);
}

void LongJobProgressDialog::requestCancel() {
    if (m_cancelRequested || m_finished) return;
    // Set before the signal, so a slot that calls finish() at once still ends with Rejected, and a
    // second request emits nothing.
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
    emit cancelRequested();
}

void LongJobProgressDialog::reject() {
    if (m_finished) {
        QDialog::reject();
        return;
    }
    requestCancel();
}

void LongJobProgressDialog::closeEvent(QCloseEvent* event) {
    if (m_finished) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    requestCancel();
}

bool LongJobProgressDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && !m_finished) {
        event->ignore();
        m_closeWindowAfter = true;
        requestCancel();
        // Returning true keeps the event from the window, and the ignored event makes its close()
        // report failure.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void LongJobProgressDialog::finish() {
    if (m_finished) return;
    // Must precede done(), whose signals or close handling can come back into methods that test
    // this flag.
    m_finished = true;
    done(m_cancelRequested ? QDialog::Rejected : QDialog::Accepted);
    if (m_closeWindowAfter && m_window) {
        m_window->removeEventFilter(this);
        // The close waits for the event loop, so the caller of finish() can unwind first. The
        // captured QPointer covers a window destroyed by then.
        QTimer::singleShot(0, m_window.data(), [window = m_window] {
            if (window) window->close();
        });
    }
}

void LongJobProgressDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QDialog::changeEvent(event);
}

void LongJobProgressDialog::retranslate() { m_cancel->setText(tr("Cancel")); }
