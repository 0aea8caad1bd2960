#pragma once

#include "application/builder/builder_entity_row.h"

#include <QWidget>

class QLabel;

// The heading of a table in the builder: a table icon in the primary
// colour, the title (16 px, semi-bold, one line) and, when the table name is
// not empty, the table name in parentheses in the secondary text colour.
class EntityHeader : public QWidget {
    Q_OBJECT
public:
    explicit EntityHeader(QWidget* parent = nullptr);

    void setEntity(const builder::EntityRow& entity);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    void recolour();

    builder::EntityRow m_entity;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_table = nullptr;
};
