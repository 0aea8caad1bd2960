#pragma once

#include <QWidget>

// The database catalogue, the page of /db.
// An empty page for now.
class DbGatePage : public QWidget {
    Q_OBJECT
public:
    explicit DbGatePage(QWidget* parent = nullptr);
};
