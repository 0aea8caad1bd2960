#pragma once

#include <QWidget>

// The template catalogue, the page of /templates.
// An empty page for now.
class TemplateCatalogPage : public QWidget {
    Q_OBJECT
public:
    explicit TemplateCatalogPage(QWidget* parent = nullptr);
};
