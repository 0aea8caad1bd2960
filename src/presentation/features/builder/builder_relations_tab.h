#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/relation_link.h"

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;

// The Relations tab of the builder: the "Create relation" button with its
// hint and the links between the database's tables, one line each, or a
// note while the database has no tables. A table's collections are edited
// in its Fields tab.
class BuilderRelationsTab : public QWidget {
    Q_OBJECT
public:
    explicit BuilderRelationsTab(QWidget* parent = nullptr);

    void setEntities(QList<builder::EntityRow> entities);
    const QList<builder::EntityRow>& entities() const { return m_entities; }
    // The links to list, named by the titles of the tables set last.
    void setLinks(QList<builder::RelationLink> links);
    QListWidget* linkList() const { return m_list; }
    // The line of a link with the tables' titles (their keys when unknown).
    static QString linkText(const builder::RelationLink& link, const QList<builder::EntityRow>& entities);
    QPushButton* createButton() const { return m_create; }

protected:
    void changeEvent(QEvent* event) override;

signals:
    void createRelationRequested();

private:
    void retranslate();
    void fillList();

    QList<builder::EntityRow> m_entities;
    QList<builder::RelationLink> m_links;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_create = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_listTitle = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_noLinks = nullptr;
};
