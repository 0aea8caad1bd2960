/*
 * Builds a modal window from a title block, the settings body in an adaptive frame and a close
 * button, and sizes it by the window it is opened over. The constructor installs an event filter
 * on that host window; a resize there runs applyWindowWidth(), which picks the margins, tells the
 * body whether it is compact and sets the width and height limits. Showing the dialog works the
 * limits out again and then takes the full allowed height. showModal() wraps creating, opening and
 * waiting for the end in one coroutine.
 */
#include "app/settings/settings_dialog.h"

#include "app/settings/settings_body.h"
#include "app/settings/settings_cloud_section.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kContentWidth = 560;
constexpr int kCompactMargin = 12;
constexpr int kMargin = 40;

}  // namespace

SettingsDialog::SettingsDialog(SettingsEnvironment environment, bool isDbRoute, QString currentPath, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("settingsDialog"));
    setModal(true);
    // Read before `environment` is moved into the body below; after that its callbacks can't be
    // relied on here.
    const AppVersionInfo version = environment.versionInfo ? environment.versionInfo() : AppVersionInfo::fromBuild();

    auto* layout = new QVBoxLayout(this);
    auto* titleBox = new QVBoxLayout;
    titleBox->setSpacing(2);
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    m_title->setFont(titleFont);
    m_version = new QLabel(loadVersionLabel(version), this);
    m_version->setObjectName(QStringLiteral("settingsVersion"));
    QFont small = m_version->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_version->setFont(small);
    m_version->setForegroundRole(QPalette::PlaceholderText);
    titleBox->addWidget(m_title);
    titleBox->addWidget(m_version);
    layout->addLayout(titleBox);

    m_body = new SettingsBody(std::move(environment), isDbRoute, std::move(currentPath));
    m_box = new QWidget;
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_body);
    m_box->setMaximumWidth(kContentWidth);
    m_body->setMinimumHeight(240);
    m_frame = new AdaptiveDialogContent(kContentWidth, std::nullopt, m_box, this);
    layout->addWidget(m_frame, 1);

    auto* buttons = new QDialogButtonBox(this);
    // Added without a text; retranslate() fills it in. The reject role makes the button box emit
    // rejected(), which ends the dialog through reject().
    m_close = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("settingsClose"));
    m_close->setProperty("buttonStyle", QStringLiteral("text"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Once closed, cloud checks still running show and store nothing.
    connect(this, &QDialog::finished, m_body, [this] { m_body->cloud()->controller()->close(); });

    retranslate();
    // The host must be known before applyWindowWidth() runs, or the first limits would come from
    // the screen instead of the window.
    m_host = hostWindow();
    if (m_host) m_host->installEventFilter(this);
    applyWindowWidth();
}

QString SettingsDialog::loadVersionLabel(const AppVersionInfo& info) {
    const QString version = info.version.trimmed();
    const QString build = info.buildNumber.trimmed();
    if (version.isEmpty() || build.isEmpty()) return QStringLiteral("v.2.1.0 b1");
    return QStringLiteral("v.") + version + QStringLiteral(" b") + build;
}

QCoro::Task<> SettingsDialog::showModal(QWidget* parent, SettingsEnvironment environment, bool isDbRoute,
                                        QString currentPath) {
    auto* dialog = new SettingsDialog(std::move(environment), isDbRoute, std::move(currentPath), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close, so the raw pointer may dangle once open() has returned.
    // Waiting is skipped when it is already gone or hidden, since no later finish would resume the
    // coroutine.
    const QPointer<SettingsDialog> watched(dialog);
    dialog->open();
    if (watched && watched->isVisible()) co_await DialogFinished(dialog);
}

QWidget* SettingsDialog::hostWindow() const { return parentWidget() ? parentWidget()->window() : nullptr; }

// A window 1000 wide gives margins of 40 and a maximum width of 920. One 500 wide is compact:
// margins of 12, and both minimum and maximum width are 476.
void SettingsDialog::applyWindowWidth() {
    const QSize window =
        m_host ? m_host->size()
               : (screen() ? screen()->availableGeometry().size() : QSize(kContentWidth + 2 * kMargin, 720));
    const int windowWidth = window.width();
    m_compact = windowWidth < kCompactBelow;
    setProperty("compact", m_compact);
    m_body->setCompact(m_compact);
    const int margin = m_compact ? kCompactMargin : kMargin;
    const int maxWidth = std::max(0, windowWidth - 2 * margin);
    setMaximumWidth(maxWidth);
    // The content is 560 wide, or as wide as the frame and the window allow.
    const QMargins frame = layout()->contentsMargins();
    // Capped by the maximum width less the layout's own side margins, so that content and frame
    // together stay within the window's limit.
    const int contentWidth =
        std::min(AdaptiveDialogContent::limitsFor(QSize(windowWidth, height()), kContentWidth, std::nullopt).width(),
                 maxWidth - frame.left() - frame.right());
    // Set before minimumSizeHint() is read below, because that hint has to count the new content
    // width already.
    m_frame->setMinimumWidth(std::max(0, contentWidth));
    // The content whole, with the frame around it.
    setMinimumWidth(m_compact ? maxWidth : std::min(maxWidth, minimumSizeHint().width()));
    // The body is long: the dialog takes the window's height less the same
    // margins and the body scrolls.
    setMaximumHeight(std::max(0, window.height() - 2 * margin));
    if (isVisible()) resize(width(), maximumHeight());
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) applyWindowWidth();
    return QDialog::eventFilter(watched, event);
}

// Without a host no filter is installed, so this is where the limits catch up with the screen.
void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    applyWindowWidth();
    resize(width(), maximumHeight());
}

// The version label is left out because its text holds no translated words.
void SettingsDialog::retranslate() {
    setWindowTitle(tr("Settings"));
    m_title->setText(tr("Settings"));
    m_close->setText(tr("Close"));
}

void SettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}
