#pragma once

#include "entity_browser_fixture.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/features/entity_browser/entity_browser_top_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/detail_panel/detail_panel.h"
#include "presentation/widgets/grid/entity_grid.h"

#include <QLabel>
#include <QVBoxLayout>

// The browser page over a controller of the "item"/"city" database, with
// three more tables for the table list: "Zeta" and "alpha" at one order, a
// hidden one with a blank title. The page sits in a window with a snack bar
// messenger; the metadata tables hold the same registry.
class EntityBrowserPageTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        EntityBrowserTest::SetUp();
        for (const char* sql : {"CREATE TABLE zeta (id INTEGER PRIMARY KEY, name TEXT)",
                                "CREATE TABLE alpha (id INTEGER PRIMARY KEY, name TEXT)",
                                "CREATE TABLE blank (id INTEGER PRIMARY KEY, name TEXT)"})
            exec().rawUpdate(QString::fromUtf8(sql));
        m_registry->insert(QStringLiteral("zeta"), simpleTable("zeta", QStringLiteral("Zeta"), 5));
        m_registry->insert(QStringLiteral("alpha"), simpleTable("alpha", QStringLiteral("alpha"), 5));
        EntityMeta blank = simpleTable("blank", QStringLiteral("  "), 0);
        blank.sidebarHidden = true;
        m_registry->insert(QStringLiteral("blank"), blank);
        storeMeta(*m_registry);
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_layout = layout;
    }
    void TearDown() override {
        delete m_page;
        spinFor(20);
        EntityBrowserTest::TearDown();
    }

    static EntityMeta simpleTable(const char* key, const QString& title, qint64 order) {
        EntityMeta meta;
        meta.entityKey = meta.tableName = QLatin1String(key);
        meta.title = title;
        meta.keyField = QStringLiteral("name");
        meta.sidebarOrder = order;
        meta.fields = {field("id", FieldType::Int, true), field("name")};
        return meta;
    }

    // The page over the controller, shown in a window of the given size, its
    // first rows loaded.
    EntityBrowserPage& page(QSize window = {1200, 800}) {
        if (!m_page) {
            m_page = new EntityBrowserPage(controller(), m_registry, m_pageOptions, &m_window);
            m_layout->addWidget(m_page);
            m_window.resize(window);
            m_window.show();
            EXPECT_TRUE(spinUntil([this] { return !controller().state().loadingRows; }));
            spinFor(20);
        }
        return *m_page;
    }
    void resizeWindow(QSize size) {
        m_window.resize(size);
        QCoreApplication::processEvents();
    }

    // The sidebar_order and sidebar_hidden values the file holds.
    QMap<QString, qint64> storedOrder() {
        QMap<QString, qint64> out;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT entity_key, sidebar_order FROM meta_entity")))
            out.insert(row.at(0).toText(), row.at(1).toInteger().value_or(-1));
        return out;
    }
    QSet<QString> storedHidden() {
        QSet<QString> out;
        for (const SqlRow& row :
             exec().rawQuery(QStringLiteral("SELECT entity_key FROM meta_entity WHERE sidebar_hidden = 1")))
            out.insert(row.at(0).toText());
        return out;
    }
    QString shownSnack() const {
        SnackBarView* view = m_messenger->current();
        return view ? view->bar().text : QString();
    }

    QWidget m_window;
    QVBoxLayout* m_layout = nullptr;
    SnackBarMessenger* m_messenger = nullptr;
    EntityBrowserPage* m_page = nullptr;
    // What page() gives the page.
    EntityBrowserPage::Options m_pageOptions;
};
