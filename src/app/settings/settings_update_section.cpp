/*
 * Shows the app's update state: installed and latest version, check interval and time, release
 * notes, an error and the version history. build() creates the fixed widgets once and render()
 * fills them from m_state, so a new state and a language change take the same path. The buttons
 * only call out through m_actions; whatever comes of a check has to arrive through setState().
 * History entries are created anew on each render, and the two buttons sit side by side or stacked
 * depending on the width.
 */
#include "app/settings/settings_update_section.h"

#include "application/update/app_distribution.h"
#include "presentation/utils/clear_layout.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

namespace {

constexpr int kHistoryMaxHeight = 280;
constexpr int kStackBelow = 360;

// The feed's texts are shown as they are: no markup, no links.
QLabel* feedText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel's default format guesses, and would render text that looks like HTML as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The object name doubles as the key under which valueLabel() finds the label later, so it must
// match the name used in render().
QLabel* valueText(QWidget* parent, const char* name) {
    auto* label = feedText(QString(), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFont semiBold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont small(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// A build below 1 counts as absent: "2.3" with build 45 gives "2.3+45", with build 0 just "2.3".
QString versionWithBuild(const QString& version, qint64 build) {
    return build >= 1 ? version + QLatin1Char('+') + QString::number(build) : version;
}

}  // namespace

// build() must come first, as render() uses the widgets without checking them. `languageCode` is
// also called unchecked as soon as there is release data, so it must hold a callable, whereas the
// actions may be empty.
SettingsUpdateSection::SettingsUpdateSection(Actions actions, std::function<QString()> languageCode, QWidget* parent)
    : SettingsSection(QApplication::style()->standardIcon(QStyle::SP_ArrowDown), parent), m_actions(std::move(actions)),
      m_languageCode(std::move(languageCode)) {
    setObjectName(QStringLiteral("settingsUpdates"));
    build();
    render();
}

// Without a snapshot the line says loading, whatever the state's checking flag or error hold; the
// error has its own label.
QString SettingsUpdateSection::statusLine(const AppUpdateState& state) {
    if (!state.snapshot) return tr("Loading version info");
    if (state.snapshot->updateAvailable())
        return tr("Version %1 is available").arg(state.snapshot->latestVersionLabel());
    return tr("The current version is installed");
}

// Converts to local time and pads to a fixed layout that ignores the locale: day 5 of month 3 at
// 7:09 reads "05.03.", the year, then "07:09". A missing or invalid time counts as never checked.
QString SettingsUpdateSection::lastCheckText(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return tr("Never checked");
    const QDateTime local = time->toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Empty until a snapshot with a payload exists; render() then hides the download button. Otherwise
// appDistributionUpdateUrl() decides from the latest entry's two addresses.
std::optional<QUrl> SettingsUpdateSection::downloadUrl(const AppUpdateState& state) {
    if (!state.snapshot || !state.snapshot->payload) return std::nullopt;
    const AppUpdateVersionEntry& latest = state.snapshot->payload->latest;
    return appDistributionUpdateUrl(latest.detailsUrl, latest.downloadUrl);
}

// The search is recursive, which it has to be: adding the form to the content layout moves the
// labels under the section's content widget. An unknown name gives null, and render() dereferences
// the result directly.
QLabel* SettingsUpdateSection::valueLabel(const char* name) const {
    return findChild<QLabel*>(QString::fromLatin1(name));
}

void SettingsUpdateSection::build() {
    QVBoxLayout* layout = contentLayout();
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_currentCaption = new QLabel(this);
    form->addRow(m_currentCaption, valueText(this, "updateCurrentVersion"));
    m_latestCaption = new QLabel(this);
    form->addRow(m_latestCaption, valueText(this, "updateLatestVersion"));
    m_intervalCaption = new QLabel(this);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(valueText(this, "updateInterval"), 1);
    // The busy bar shares the interval's row and is shown by render() while a check runs.
    m_checking = makeSettingsBusyIndicator(this);
    intervalRow->addWidget(m_checking);
    form->addRow(m_intervalCaption, intervalRow);
    m_lastCheckCaption = new QLabel(this);
    form->addRow(m_lastCheckCaption, valueText(this, "updateLastCheck"));
    layout->addLayout(form);

    // Caption and text share one box so that render() can hide both at once when there are no
    // notes.
    m_releaseInfoBox = new QWidget(this);
    auto* infoLayout = new QVBoxLayout(m_releaseInfoBox);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(2);
    m_releaseInfoCaption = new QLabel(m_releaseInfoBox);
    m_releaseInfoCaption->setFont(semiBold(font()));
    m_releaseInfo = valueText(m_releaseInfoBox, "updateReleaseInfo");
    infoLayout->addWidget(m_releaseInfoCaption);
    infoLayout->addWidget(m_releaseInfo);
    layout->addWidget(m_releaseInfoBox);

    m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_check = new QPushButton(this);
    m_check->setObjectName(QStringLiteral("updateCheckNow"));
    m_check->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_actions.checkNow) m_actions.checkNow();
    });
    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("updateDownload"));
    m_download->setProperty("buttonStyle", QStringLiteral("filled"));
    // The address is read at the moment of the click, so the button follows the latest rendered
    // state without being reconnected.
    connect(m_download, &QPushButton::clicked, this, [this] {
        if (m_downloadUrl && m_actions.openLink) m_actions.openLink(*m_downloadUrl);
    });
    m_buttons->addWidget(m_check, 1);
    m_buttons->addWidget(m_download, 1);
    layout->addLayout(m_buttons);

    m_error = feedText(QString(), this);
    m_error->setObjectName(QStringLiteral("updateError"));
    m_error->setWordWrap(true);
    m_error->setFont(small(font()));
    m_error->setStyleSheet(QStringLiteral("QLabel { color: #c62828; }"));
    layout->addWidget(m_error);

    auto* card = new QFrame(this);
    card->setProperty("card", true);
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(10, 8, 10, 8);
    m_historyTitle = new QLabel(card);
    m_historyTitle->setFont(semiBold(font()));
    cardLayout->addWidget(m_historyTitle);
    m_historyEmpty = new QLabel(card);
    m_historyEmpty->setObjectName(QStringLiteral("updateHistoryEmpty"));
    m_historyEmpty->setWordWrap(true);
    cardLayout->addWidget(m_historyEmpty);
    m_historyArea = new QScrollArea(card);
    m_historyArea->setObjectName(QStringLiteral("updateHistory"));
    m_historyArea->setWidgetResizable(true);
    m_historyArea->setFrameShape(QFrame::NoFrame);
    m_historyArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Caps the list's height; a longer history scrolls inside the card instead of stretching the
    // section.
    m_historyArea->setMaximumHeight(kHistoryMaxHeight);
    auto* list = new QWidget;
    m_historyLayout = new QVBoxLayout(list);
    m_historyLayout->setContentsMargins(0, 0, 0, 0);
    m_historyLayout->setSpacing(10);
    // The layout is already on `list` at this point, as QScrollArea requires of a widget it is
    // given. The area takes ownership, which is why `list` was created without a parent.
    m_historyArea->setWidget(list);
    cardLayout->addWidget(m_historyArea);
    layout->addWidget(card);
}

void SettingsUpdateSection::setState(const AppUpdateState& state) {
    m_state = state;
    render();
}

// Sets the fixed captions as well as the values, because this is also what retranslates the
// section.
void SettingsUpdateSection::render() {
    setTitle(tr("Updates"));
    setSubtitle(statusLine(m_state));
    const std::optional<AppUpdateSnapshot>& snapshot = m_state.snapshot;
    m_currentCaption->setText(tr("Current version"));
    m_latestCaption->setText(tr("Latest known version"));
    m_intervalCaption->setText(tr("Check interval"));
    m_lastCheckCaption->setText(tr("Last check"));
    const QString dash = QStringLiteral("—");
    valueLabel("updateCurrentVersion")
        ->setText(snapshot ? versionWithBuild(snapshot->currentVersion, snapshot->currentBuild) : dash);
    valueLabel("updateLatestVersion")->setText(snapshot ? snapshot->latestVersionLabel() : dash);
    // Shows 3 days until a snapshot supplies the interval in effect.
    valueLabel("updateInterval")
        ->setText(QString::number(snapshot ? snapshot->effectiveIntervalDays : 3) + tr(" days (limit 1..30)"));
    m_checking->setVisible(m_state.checking);
    valueLabel("updateLastCheck")->setText(lastCheckText(snapshot ? snapshot->lastCheckedAt : std::nullopt));

    // Notes are looked up for the current language and trimmed, so notes of blanks alone hide the
    // box just as missing ones do.
    const QString info =
        snapshot && snapshot->payload ? snapshot->payload->latest.infoForLocale(m_languageCode()).trimmed() : QString();
    m_releaseInfoBox->setVisible(!info.isEmpty());
    m_releaseInfoCaption->setText(tr("Release info"));
    m_releaseInfo->setText(info);

    m_check->setText(tr("Check now"));
    m_download->setText(tr("Download"));
    // The button's visibility has to be settled before layoutButtons() runs, since that decides
    // whether stacking is considered at all.
    m_downloadUrl = downloadUrl(m_state);
    m_download->setVisible(m_downloadUrl.has_value());
    layoutButtons();

    const QString error = m_state.error.value_or(QString());
    // Trimming only decides whether the label shows; the message itself is displayed unchanged.
    m_error->setVisible(!error.trimmed().isEmpty());
    m_error->setText(error);

    m_historyTitle->setText(tr("Version history"));
    renderHistory();
}

void SettingsUpdateSection::renderHistory() {
    // Done before the check for an empty history, so that rows of an earlier state don't linger in
    // the layout when the new state has none.
    clearLayout(m_historyLayout);
    const std::optional<AppUpdateSnapshot>& snapshot = m_state.snapshot;
    const bool empty = !snapshot || !snapshot->payload || snapshot->payload->versions.isEmpty();
    m_historyEmpty->setText(tr("History has not been loaded yet."));
    m_historyEmpty->setVisible(empty);
    m_historyArea->setVisible(!empty);
    if (empty) return;
    QWidget* list = m_historyArea->widget();
    const QString language = m_languageCode();
    for (const AppUpdateVersionEntry& entry : snapshot->payload->versions) {
        auto* item = new QWidget(list);
        auto* lines = new QVBoxLayout(item);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        auto* head = feedText(versionWithBuild(entry.version, entry.build), item);
        head->setFont(semiBold(font()));
        lines->addWidget(head);
        // The release date is shown as the feed's own text, neither parsed nor reformatted; a
        // blank one adds no line.
        if (entry.releasedAt && !entry.releasedAt->trimmed().isEmpty()) {
            auto* date = feedText(*entry.releasedAt, item);
            date->setFont(small(font()));
            lines->addWidget(date);
        }
        const QString info = entry.infoForLocale(language).trimmed();
        if (!info.isEmpty()) {
            auto* text = feedText(info, item);
            text->setWordWrap(true);
            lines->addWidget(text);
        }
        for (const QString& change : entry.changesForLocale(language)) {
            auto* text = feedText(QStringLiteral("• ") + change, item);
            text->setWordWrap(true);
            lines->addWidget(text);
        }
        m_historyLayout->addWidget(item);
    }
    // Takes up spare height so the entries stay together at the top. It belongs to the same layout
    // as the rows, so it is added again after each rebuild.
    m_historyLayout->addStretch();
}

// Stacks the buttons only when both are there and the width is under the limit: with a download on
// offer, 359 stacks them and 360 keeps them in a row. Visibility is tested up to this section, so
// a collapsed section counts as having no download button and gets the row direction.
void SettingsUpdateSection::layoutButtons() {
    const bool stacked = m_download->isVisibleTo(this) && contentsRect().width() < kStackBelow;
    m_buttons->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Covers changes of width; changes in the download button's visibility are covered by the call in
// render().
void SettingsUpdateSection::resizeEvent(QResizeEvent* event) {
    SettingsSection::resizeEvent(event);
    layoutButtons();
}

void SettingsUpdateSection::changeEvent(QEvent* event) {
    SettingsSection::changeEvent(event);
    // A full render rather than new captions alone, since release notes and history texts are also
    // picked by language.
    if (event->type() == QEvent::LanguageChange) render();
}
