#pragma once

#include "application/db/db_gate_cloud.h"

#include <QWidget>

class QVBoxLayout;

// The gate's running uploads and downloads, one row each: what moves, how
// much of it has gone ("12.4 MB of 48.0 MB", a percentage bar; a busy bar
// while the whole is unknown) and a Cancel button. Hidden while nothing
// moves.
class DbGateTransferPanel : public QWidget {
    Q_OBJECT
public:
    explicit DbGateTransferPanel(QWidget* parent = nullptr);

    void setTransfers(const QList<DbGateCloud::Transfer>& transfers);

    // "Uploading “Studio”…", "12.4 MB of 48.0 MB".
    static QString headline(const DbGateCloud::Transfer& transfer);
    static QString amount(const DbGateCloud::Transfer& transfer);
    // An upload whose bytes have all gone out: the server works on them.
    static bool sentWhole(const DbGateCloud::Transfer& transfer);

signals:
    void cancelRequested(int id);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeRow(int id);
    void updateRow(QWidget* row, const DbGateCloud::Transfer& transfer);

    QVBoxLayout* m_rows = nullptr;
    QList<int> m_ids;
    // As last shown, for a change of language.
    QList<DbGateCloud::Transfer> m_shown;
};
