#pragma once

#include <QWidget>

// The entity browser's host page, the page of /entities.
// An empty page for now.
class EntityBrowserHostPage : public QWidget {
    Q_OBJECT
public:
    explicit EntityBrowserHostPage(QWidget* parent = nullptr);
};
