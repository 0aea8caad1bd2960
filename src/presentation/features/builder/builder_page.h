#pragma once

#include <QWidget>

// The builder, the page of /builder.
// An empty page for now.
class BuilderPage : public QWidget {
    Q_OBJECT
public:
    explicit BuilderPage(QWidget* parent = nullptr);
};
