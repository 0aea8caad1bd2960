/*
 * Lays out the update strip once and afterwards only refills it. New content and a language change
 * both end in render, which derives the texts and the visibility of the parts from the stored
 * content and the language callback. Either button runs the dismiss callback. The update button
 * goes on from there: it resolves a link from copies taken before the dismiss and hands it to the
 * link opener.
 */
#include "presentation/features/shell/update_banner.h"

#include "application/update/app_distribution.h"
#include "presentation/utils/link_opener.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

// Plain text format makes the label show markup in a version's texts as typed instead of rendering
// it.
QLabel* wrappedLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

UpdateBanner::UpdateBanner(Options options, QWidget* parent) : QFrame(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("updateBanner"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_BrowserReload).pixmap(24, 24));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    m_title = wrappedLabel(this, "updateBannerTitle");
    QFont bold = m_title->font();
    bold.setWeight(QFont::DemiBold);
    m_title->setFont(bold);
    m_info = wrappedLabel(this, "updateBannerInfo");
    m_bullets = wrappedLabel(this, "updateBannerBullets");
    m_error = wrappedLabel(this, "updateBannerError");
    QFont small = m_error->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_error->setFont(small);
    for (QLabel* label : {m_title, m_info, m_bullets, m_error}) text->addWidget(label);
    row->addLayout(text, 1);

    m_later = new QPushButton(this);
    m_later->setObjectName(QStringLiteral("updateBannerLater"));
    m_later->setProperty("buttonStyle", QStringLiteral("text"));
    m_update = new QPushButton(this);
    m_update->setObjectName(QStringLiteral("updateBannerUpdate"));
    m_update->setProperty("buttonStyle", QStringLiteral("filled"));
    m_update->setDefault(true);
    row->addWidget(m_later, 0, Qt::AlignVCenter);
    row->addWidget(m_update, 0, Qt::AlignVCenter);
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (m_options.dismiss) m_options.dismiss();
    });
    // This is the banner's own coroutine, which hides QWidget::update by name. The returned task
    // is dropped here, and the coroutine still runs on to its end.
    connect(m_update, &QPushButton::clicked, this, [this] { update(); });
    // There is no content yet, so this hides the four labels and both buttons until setContent
    // brings a snapshot with a payload.
    render();
}

void UpdateBanner::setContent(Content content) {
    m_content = std::move(content);
    render();
}

QString UpdateBanner::languageCode() const {
    return m_options.languageCode ? m_options.languageCode() : QStringLiteral("en");
}

// Seven changes give the first five; a list of two comes back whole, since mid accepts a length
// past the end.
QStringList UpdateBanner::bullets(const AppUpdateVersionEntry& entry, const QString& languageCode) {
    QStringList items = entry.changesForLocale(languageCode);
    if (items.isEmpty()) items << entry.infoForLocale(languageCode);
    return items.mid(0, kMaxBullets);
}

void UpdateBanner::render() {
    const bool hasEntry = m_content.snapshot && m_content.snapshot->payload;
    // The casts give the braced list one element type, without which the loop could not deduce it.
    for (QWidget* part :
         {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_later), static_cast<QWidget*>(m_update)})
        part->setVisible(hasEntry);
    m_later->setText(tr("Later"));
    m_update->setText(tr("Update"));
    // An error alone shows nothing: without a payload the error label is hidden along with the
    // rest.
    if (!hasEntry) {
        for (QLabel* label : {m_info, m_bullets, m_error}) label->hide();
        return;
    }
    const AppUpdateVersionEntry& latest = m_content.snapshot->payload->latest;
    const QString code = languageCode();
    m_title->setText(tr("New version %1 is available").arg(m_content.snapshot->latestVersionLabel()));

    const QString info = latest.infoForLocale(code).trimmed();
    m_info->setText(info);
    m_info->setVisible(!info.isEmpty());

    QStringList lines;
    for (const QString& item : bullets(latest, code)) lines << QStringLiteral("\u2022 ") + item;
    m_bullets->setText(lines.join(QLatin1Char('\n')));
    m_bullets->setVisible(!lines.isEmpty());

    const QString error = m_content.error.value_or(QString()).trimmed();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

QCoro::Task<> UpdateBanner::update() {
    if (!m_content.snapshot || !m_content.snapshot->payload) co_return;
    // Taken by value, like the callback and the opener below, because a reference into m_content
    // would dangle if the banner were deleted while the coroutine waits for the dismiss.
    const AppUpdateVersionEntry latest = m_content.snapshot->payload->latest;
    auto updateUrl = m_options.updateUrl;
    LinkOpener* links = m_options.links ? m_options.links : &LinkOpener::app();
    // The banner may be gone once the dismiss is done (the snoozed snapshot
    // no longer asks for it), so nothing below touches it.
    if (m_options.dismiss) co_await m_options.dismiss();
    // Uses the local copy of the callback, not m_options, which may no longer exist at this point.
    const std::optional<QUrl> url = updateUrl ? updateUrl(latest.detailsUrl, latest.downloadUrl)
                                              : appDistributionUpdateUrl(latest.detailsUrl, latest.downloadUrl);
    // The address comes from the feed: only an https page is opened.
    if (!url || url->scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url->host().isEmpty())
        co_return;
    links->open(*url);
}

// The texts are set in code, so a new language reaches them only by rendering again; this also
// asks for the language code anew and picks the entry's texts for it.
void UpdateBanner::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) render();
}
