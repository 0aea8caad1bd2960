/*
 * Paints the cloud badge and words its tooltip from one stored CloudBarState. setState replaces
 * that state, rebuilds the tooltip and asks for a repaint; painting then reads only the state's
 * "ok" test and the foreground colour. The static text functions depend on their arguments and the
 * current language, so they can be used without a badge.
 */
#include "presentation/features/shell/cloud_sync_badge.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb kCrossColour = 0xFFE53935;

}  // namespace

CloudSyncBadge::CloudSyncBadge(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("cloudSyncBadge"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Until the first setState the tooltip is that of an absent state and reason: "Cloud: sync is
    // not running".
    setToolTip(tooltipFor(std::nullopt, std::nullopt, 0));
}

void CloudSyncBadge::setState(const CloudBarState& state) {
    m_state = state;
    setToolTip(tooltipFor(m_state.syncState, m_state.reason, m_state.pending));
    update();
}

void CloudSyncBadge::setForeground(const QColor& colour) {
    m_foreground = colour;
    update();
}

// The comparison is case-sensitive: " offline_dns " is trimmed and gives "no DNS", while
// "Offline_DNS" matches nothing and comes back as it is. An absent or blank reason gives an empty
// string, which tooltipFor takes as "no reason to show".
QString CloudSyncBadge::humanReason(const std::optional<QString>& reason) {
    const QString code = reason.value_or(QString()).trimmed();
    if (code.isEmpty()) return QString();
    if (code == QLatin1String("offline_dns")) return tr("no DNS");
    if (code == QLatin1String("offline_timeout")) return tr("network timeout");
    if (code == QLatin1String("offline_refused")) return tr("connection refused");
    if (code == QLatin1String("offline_network")) return tr("no network");
    if (code == QLatin1String("sync_api_failed")) return tr("API error");
    if (code == QLatin1String("sync_reply_too_large")) return tr("the server's reply is too large");
    if (code == QLatin1String("auth_failed_no_token")) return tr("authorization error");
    if (code == QLatin1String("cloud_db_name_missing")) return tr("cloud DB is not linked");
    if (code == QLatin1String("checksum_mismatch")) return tr("checksum mismatch");
    if (code == QLatin1String("remote_missing")) return tr("cloud database is missing");
    if (code == QLatin1String("remote_recreated")) return tr("cloud database was recreated");
    if (code == QLatin1String("cloud_cursor_ahead")) return tr("local cursor is incompatible with the cloud database");
    if (code == QLatin1String("sync_change_retry")) return tr("some changes are waiting to be retried");
    if (code == QLatin1String("sync_change_rejected")) return tr("the server rejected some changes");
    if (code == QLatin1String("dump_too_large")) return tr("the cloud database is larger than the account's storage allows");
    return code;
}

// The state decides first, and the reason is read only when the state is none of "ok", "offline"
// and "maintenance". The count appears only for "ok" and "offline": "offline" with 3 pending gives
// "Cloud: offline, 3 queued", and with 0 the waiting text.
QString CloudSyncBadge::tooltipFor(const std::optional<QString>& syncState, const std::optional<QString>& reason,
                                   qint64 pending) {
    const QString state = syncState.value_or(QString());
    if (state == QLatin1String("ok")) {
        return pending < 1 ? tr("Cloud: sync active") : tr("Cloud: sync active, %1 queued").arg(pending);
    }
    if (state == QLatin1String("offline")) {
        return pending < 1 ? tr("Cloud: offline, waiting for connection")
                           : tr("Cloud: offline, %1 queued").arg(pending);
    }
    if (state == QLatin1String("maintenance")) return tr("Cloud: maintenance");
    const QString readable = humanReason(reason);
    if (readable.isEmpty()) return tr("Cloud: sync is not running");
    return tr("Cloud: sync is not running (%1)").arg(readable);
}

// 8 + 22 + 6 = 36 wide and 22 + 8 = 30 high: the icon with 3 pixels on either side for the hover
// patch, after the gap. Keep this in step with the offsets in paintEvent.
QSize CloudSyncBadge::sizeHint() const { return {kGap + kIconSize + 6, kIconSize + 8}; }

void CloudSyncBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted size the icon box starts at x 11 and y 4, so the hover patch, 3 pixels larger
    // on each side, covers x 8 to 36 and y 1 to 29 and stays inside the widget.
    const qreal left = kGap + 3;
    const qreal top = (height() - kIconSize) / 2.0;
    const QRectF box(left, top, kIconSize, kIconSize);
    // Keyboard focus gets the same patch as the mouse, since the badge can be reached with Tab and
    // draws no other focus sign.
    if (underMouse() || hasFocus()) {
        QColor hover = m_foreground;
        hover.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 6, 6);
    }

    // The cloud: two bumps over a flat base, drawn as one outline.
    QPainterPath cloud;
    const qreal w = box.width();
    const qreal h = box.height();
    cloud.addEllipse(QRectF(box.left() + w * 0.06, box.top() + h * 0.40, w * 0.38, h * 0.38));
    cloud.addEllipse(QRectF(box.left() + w * 0.24, box.top() + h * 0.16, w * 0.50, h * 0.50));
    cloud.addEllipse(QRectF(box.left() + w * 0.56, box.top() + h * 0.38, w * 0.40, h * 0.40));
    cloud.addRoundedRect(QRectF(box.left() + w * 0.24, box.top() + h * 0.50, w * 0.52, h * 0.28), 1, 1);
    // Merges the overlapping shapes into one; otherwise the stroke below would also draw the arcs
    // lying inside the cloud.
    cloud = cloud.simplified();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_foreground, 1.6));
    p.drawPath(cloud);

    // The mark in the middle of the cloud.
    const QPointF centre(box.center().x(), box.top() + h * 0.55);
    const qreal half = kMarkSize / 2.0;
    const QRectF mark(centre.x() - half, centre.y() - half, kMarkSize, kMarkSize);
    // Every state but "ok" gets the cross, offline and maintenance included, so only the tooltip
    // tells those apart.
    p.setPen(QPen(isOk() ? QColor(Qt::white) : QColor(kCrossColour), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (isOk()) {
        QPainterPath check;
        check.moveTo(mark.left() + mark.width() * 0.18, mark.top() + mark.height() * 0.52);
        check.lineTo(mark.left() + mark.width() * 0.42, mark.top() + mark.height() * 0.75);
        check.lineTo(mark.left() + mark.width() * 0.84, mark.top() + mark.height() * 0.28);
        p.drawPath(check);
    } else {
        // Cuts the 13 pixel mark to a 7 pixel square.
        const QRectF cross = mark.adjusted(3, 3, -3, -3);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void CloudSyncBadge::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The tooltip is stored as finished text, so a language change has to build it again from the
    // kept state.
    if (event->type() == QEvent::LanguageChange)
        setToolTip(tooltipFor(m_state.syncState, m_state.reason, m_state.pending));
}
