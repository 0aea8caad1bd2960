#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The record leases this device holds and the view tokens of the record it
// shows: the current view, the queue of ended views whose closing the server
// has not acknowledged yet, and the lease token per record key.
class CloudRecordLeases {
public:
    struct View {
        QString table;
        QString id;
        QString token;
    };

    // How many queued view closes one request carries.
    static constexpr qsizetype kViewClosesPerRequest = 20;

    // 16 random bytes as 32 lower-case hexadecimal digits.
    static QString newViewToken();

    // The token of the record's view: the current one for the same record,
    // else a new view (the previous one queued for closing).
    QString viewRecord(const QString& table, const QString& id);
    void closeView();
    const std::optional<View>& view() const { return m_view; }
    // The current view as the sync request carries it; none without one.
    std::optional<nlohmann::ordered_json> viewJson() const;

    const QStringList& pendingViewCloses() const { return m_pendingViewCloses; }
    // The tokens one request carries: the first 20 queued.
    QStringList viewClosesToSend() const { return m_pendingViewCloses.mid(0, kViewClosesPerRequest); }
    // The server acknowledged these tokens; later ones stay queued.
    void acknowledgeViewCloses(const QStringList& tokens);

    std::optional<QString> heldLease(const QString& recordKey) const;
    void holdLease(const QString& recordKey, const QString& token);
    // Forgets the lease of the record (any token).
    void forgetLease(const QString& recordKey);
    // Forgets it only when `token` is the one held.
    void forgetLeaseIf(const QString& recordKey, const QString& token);
    // The held leases in the order they were taken.
    const QList<QPair<QString, QString>>& heldLeases() const { return m_heldLeases; }

private:
    std::optional<View> m_view;
    QStringList m_pendingViewCloses;
    QList<QPair<QString, QString>> m_heldLeases;
};
