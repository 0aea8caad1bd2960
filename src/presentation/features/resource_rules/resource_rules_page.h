#pragma once

#include <QWidget>

// The resource rules, the page of /builder/resource-rules.
// An empty page for now.
class ResourceRulesPage : public QWidget {
    Q_OBJECT
public:
    explicit ResourceRulesPage(QWidget* parent = nullptr);
};
