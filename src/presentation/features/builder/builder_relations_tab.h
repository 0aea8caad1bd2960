#pragma once

#include "application/builder/builder_entity_row.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

// The Relations tab of the builder: the "Create relation" button with its
// hint, or a note while the database has no tables. It lists no relations:
// a table's collections are shown in its Fields tab.
class BuilderRelationsTab : public QWidget {
    Q_OBJECT
public:
    explicit BuilderRelationsTab(QWidget* parent = nullptr);

    void setEntities(QList<builder::EntityRow> entities);
    const QList<builder::EntityRow>& entities() const { return m_entities; }
    QPushButton* createButton() const { return m_create; }

protected:
    void changeEvent(QEvent* event) override;

signals:
    void createRelationRequested();

private:
    void retranslate();

    QList<builder::EntityRow> m_entities;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_create = nullptr;
    QLabel* m_hint = nullptr;
};
