/*
 * Keeps record view tokens and lease tokens in memory; sending them is left to the caller. Opening
 * a different record or closing the view moves the old view token into a queue, where it stays
 * until an acknowledgement names it. Leases live in a separate list with one entry per record key,
 * searched from the front.
 */
#include "application/cloud/cloud_record_leases.h"

#include <QRandomGenerator>

QString CloudRecordLeases::newViewToken() {
    QByteArray bytes(16, Qt::Uninitialized);
    // fillRange counts 32-bit words, so the 16 bytes are passed as 4 of them.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

QString CloudRecordLeases::viewRecord(const QString& table, const QString& id) {
    if (m_view && m_view->table == table && m_view->id == id) return m_view->token;
    // Queued before m_view is overwritten, because the old token is kept nowhere else.
    if (m_view) m_pendingViewCloses.append(m_view->token);
    m_view = View{table, id, newViewToken()};
    return m_view->token;
}

void CloudRecordLeases::closeView() {
    if (m_view) m_pendingViewCloses.append(m_view->token);
    m_view.reset();
}

std::optional<nlohmann::ordered_json> CloudRecordLeases::viewJson() const {
    if (!m_view) return std::nullopt;
    return nlohmann::ordered_json{{"table", m_view->table.toStdString()},
                                  {"id", m_view->id.toStdString()},
                                  {"token", m_view->token.toStdString()}};
}

void CloudRecordLeases::acknowledgeViewCloses(const QStringList& tokens) {
    // A token that is no longer queued is skipped, so a repeated acknowledgement changes nothing.
    for (const QString& token : tokens) m_pendingViewCloses.removeOne(token);
}

std::optional<QString> CloudRecordLeases::heldLease(const QString& recordKey) const {
    for (const auto& [key, token] : m_heldLeases)
        if (key == recordKey) return token;
    return std::nullopt;
}

void CloudRecordLeases::holdLease(const QString& recordKey, const QString& token) {
    for (auto& entry : m_heldLeases) {
        if (entry.first == recordKey) {
            // Replacing the token in place keeps the record's position in the order of
            // heldLeases().
            entry.second = token;
            return;
        }
    }
    m_heldLeases.append({recordKey, token});
}

void CloudRecordLeases::forgetLease(const QString& recordKey) {
    m_heldLeases.removeIf([&recordKey](const QPair<QString, QString>& entry) { return entry.first == recordKey; });
}

void CloudRecordLeases::forgetLeaseIf(const QString& recordKey, const QString& token) {
    // Comparing the token as well lets a lease survive that holdLease has replaced in the
    // meantime.
    m_heldLeases.removeIf([&](const QPair<QString, QString>& entry) {
        return entry.first == recordKey && entry.second == token;
    });
}
