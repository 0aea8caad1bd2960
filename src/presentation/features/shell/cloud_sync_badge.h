#pragma once

#include "application/cloud/cloud_bar_state.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

// The cloud badge of the top bar, shown while the open database is linked:
// a cloud outline with a white check mark while the sync state is "ok",
// else a red cross; its tooltip names the state, the queued changes and the
// readable reason. A click opens the details (the `clicked` signal).
class CloudSyncBadge : public QAbstractButton {
    Q_OBJECT
public:
    // The room left of the icon, after the title.
    static constexpr int kGap = 8;
    static constexpr int kIconSize = 22;
    static constexpr int kMarkSize = 13;

    explicit CloudSyncBadge(QWidget* parent = nullptr);

    void setState(const CloudBarState& state);
    const CloudBarState& state() const { return m_state; }
    // The outline's colour: the bar's text colour.
    void setForeground(const QColor& colour);

    // The sync state is exactly "ok".
    bool isOk() const { return m_state.syncState == QStringLiteral("ok"); }

    // The tooltip for a sync state, reason and count of queued changes.
    static QString tooltipFor(const std::optional<QString>& syncState, const std::optional<QString>& reason,
                              qint64 pending);
    // The readable form of a reason: the text of a known code (matched
    // exactly after trimming), else the trimmed reason itself.
    static QString humanReason(const std::optional<QString>& reason);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CloudBarState m_state;
    QColor m_foreground = Qt::white;
};
