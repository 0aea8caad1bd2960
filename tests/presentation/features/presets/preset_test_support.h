#pragma once

#include "domain/meta/entity_meta.h"
#include "presentation/features/entity_browser/grid_header_menu.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_header_view.h"
#include "support/wait_guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>

struct TestField {
    const char* name;
    const char* label;
    FieldType type = FieldType::Text;
    bool hidden = false;
};

// An entity whose table and key are `key`, with these fields in order.
inline EntityMeta testEntity(const char* key, std::initializer_list<TestField> fields) {
    EntityMeta m;
    m.entityKey = m.tableName = QLatin1String(key);
    for (const TestField& t : fields) {
        FieldMeta f;
        f.name = QLatin1String(t.name);
        f.label = QLatin1String(t.label);
        f.type = t.type;
        f.isHidden = t.hidden;
        m.fields.append(f);
    }
    return m;
}

// Dialogs of the preset screens as a user meets them: the visible window of
// an object name, and its buttons by their texts.
template <typename T = QWidget>
T* waitForWindow(const QString& name, int timeoutMs = kWaitGuardMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible())
                if (auto* typed = qobject_cast<T*>(w)) return typed;
        }
        QTest::qWait(5);
    }
    ADD_FAILURE() << "no window " << name.toStdString();
    return nullptr;
}

inline QAbstractButton* buttonNamed(QWidget* window, const QString& text) {
    if (!window) return nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Clicks the button of that text in the visible window of that name.
inline void clickIn(const QString& window, const QString& button) {
    if (QAbstractButton* b = buttonNamed(waitForWindow(window), button)) b->click();
}

// Waits until no visible window of that name is left.
inline bool waitGone(const QString& name, int timeoutMs = kWaitGuardMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        bool shown = false;
        for (QWidget* w : QApplication::topLevelWidgets()) shown = shown || (w->objectName() == name && w->isVisible());
        if (!shown) return true;
        QTest::qWait(5);
    }
    return false;
}

// Presses the label of the grid's shown column `shownColumn` and gives the
// header menu that opens, or null when none opened in time; `pressedAt`
// receives the pressed point in global coordinates.
inline QMenu* pressGridHeader(EntityGrid& grid, int shownColumn, QPoint* pressedAt = nullptr) {
    GridHeaderView* header = grid.header();
    const QPoint at(header->sectionViewportPosition(shownColumn + 1) + 10, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at);
    if (pressedAt) *pressedAt = header->viewport()->mapToGlobal(at);
    QMenu* menu = nullptr;
    const bool opened = QTest::qWaitFor([&] {
        menu = grid.findChild<QMenu*>(QLatin1String(GridHeaderMenu::kMenuName));
        return menu && menu->isVisible();
    }, kWaitGuardMs);
    return opened ? menu : nullptr;
}

// Chooses the entry labelled `label` of an open header menu, as a click does.
inline void chooseMenuEntry(QMenu* menu, const QString& label) {
    for (QAction* action : menu->actions()) {
        if (action->text() == label) {
            menu->hide();
            emit menu->triggered(action);
            return;
        }
    }
    ADD_FAILURE() << "no entry " << label.toStdString();
}

// A stored filter on `field`; a null value is a filter without one.
inline PresetFilter filter(const char* field, FilterOp op, const char* value) {
    return PresetFilter{QLatin1String(field), op, value ? MetaJson::Json(value) : MetaJson::Json()};
}
