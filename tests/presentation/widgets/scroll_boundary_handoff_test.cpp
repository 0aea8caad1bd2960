#include "presentation/widgets/scroll_boundary_handoff.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace {

QString lines(int count) {
    QStringList all;
    for (int i = 0; i < count; ++i) all << QStringLiteral("line %1").arg(i);
    return all.join('\n');
}

// Turns the wheel over the widget (up for positive notches), as a mouse wheel
// does or, with a phase, as a touchpad gesture does. The event comes as from
// the window system, so Qt passes it on to the parents while it is ignored
// and locks a touchpad gesture onto the widget that took its start.
void turnWheel(QWidget* over, int notches, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    const QPointF at = QRectF(over->rect()).center();
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      phase, false);
    // As QTest delivers input: sendEvent would mark the event as not
    // spontaneous, and Qt passes on only spontaneous wheel events.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(over, &wheel);
}

void scrollGesture(QWidget* over, double position, double overshoot, QScrollEvent::ScrollState state) {
    QScrollEvent scroll(QPointF(0, position), QPointF(0, overshoot), state);
    QApplication::sendEvent(over, &scroll);
}

// A record pane: an outer scroll area holding a multiline editor between two
// blocks, so that the pane can move both ways.
struct Pane {
    explicit Pane(int editorLines) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* above = new QWidget;
        above->setFixedHeight(300);
        column->addWidget(above);
        editor = new QPlainTextEdit(lines(editorLines));
        editor->setFixedHeight(120);
        column->addWidget(editor);
        auto* below = new QWidget;
        below->setFixedHeight(900);
        column->addWidget(below);
        outer.setWidget(content);
        outer.setWidgetResizable(true);
        outer.resize(400, 300);
        outer.show();
        QApplication::processEvents();
        outer.verticalScrollBar()->setValue(200);
        handoff = new ScrollBoundaryHandoff(editor);
    }

    int outerValue() const { return outer.verticalScrollBar()->value(); }
    int innerValue() const { return editor->verticalScrollBar()->value(); }
    QScrollBar* inner() const { return editor->verticalScrollBar(); }
    // What the outer area scrolls for one notch.
    int notch() const { return QApplication::wheelScrollLines() * outer.verticalScrollBar()->singleStep(); }

    QScrollArea outer;
    QPlainTextEdit* editor;
    ScrollBoundaryHandoff* handoff;
};

TEST(ScrollBoundaryHandoffTest, WheelAtTheEditorsEndMovesThePaneOnce) {
    Pane pane(60);
    ASSERT_GT(pane.inner()->maximum(), 0);
    EXPECT_EQ(pane.handoff->outerArea(), &pane.outer);
    pane.inner()->setValue(pane.inner()->maximum());

    turnWheel(pane.editor->viewport(), -1);
    EXPECT_EQ(pane.outerValue(), 200 + pane.notch());
    EXPECT_EQ(pane.innerValue(), pane.inner()->maximum());

    // Up, the editor scrolls first and the pane stays.
    turnWheel(pane.editor->viewport(), 1);
    EXPECT_LT(pane.innerValue(), pane.inner()->maximum());
    EXPECT_EQ(pane.outerValue(), 200 + pane.notch());

    // In the middle the editor takes every turn.
    turnWheel(pane.editor->viewport(), -1);
    EXPECT_EQ(pane.innerValue(), pane.inner()->maximum());
    EXPECT_EQ(pane.outerValue(), 200 + pane.notch());

    // Wheel up at the editor's start moves the pane up.
    pane.inner()->setValue(0);
    turnWheel(pane.editor->viewport(), 1);
    EXPECT_EQ(pane.outerValue(), 200);
}

TEST(ScrollBoundaryHandoffTest, EditorWithNothingToScrollHandsOffEveryTurn) {
    Pane pane(1);
    ASSERT_EQ(pane.inner()->maximum(), 0);
    turnWheel(pane.editor->viewport(), -1);
    turnWheel(pane.editor->viewport(), -1);
    EXPECT_EQ(pane.outerValue(), 200 + 2 * pane.notch());
    turnWheel(pane.editor->viewport(), 1);
    EXPECT_EQ(pane.outerValue(), 200 + pane.notch());

    // Clamped to the pane's range.
    turnWheel(pane.editor->viewport(), -100);
    EXPECT_EQ(pane.outerValue(), pane.outer.verticalScrollBar()->maximum());
}

TEST(ScrollBoundaryHandoffTest, WithoutAnOuterAreaNothingMoves) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* editor = new QPlainTextEdit(lines(60));
    layout->addWidget(editor);
    form.resize(300, 150);
    form.show();
    QApplication::processEvents();
    auto* handoff = new ScrollBoundaryHandoff(editor);
    EXPECT_EQ(handoff->outerArea(), nullptr);

    QScrollBar* bar = editor->verticalScrollBar();
    bar->setValue(bar->maximum());
    turnWheel(editor->viewport(), -1);
    EXPECT_EQ(bar->value(), bar->maximum());
    turnWheel(editor->viewport(), 1);
    EXPECT_LT(bar->value(), bar->maximum());
}

// The area given is used even where another one encloses the editor.
TEST(ScrollBoundaryHandoffTest, ExplicitOuterAreaIsUsed) {
    QScrollArea other;
    auto* tall = new QWidget;
    tall->setFixedHeight(2000);
    other.setWidget(tall);
    other.resize(200, 200);
    other.show();
    Pane pane(1);
    auto* handoff = new ScrollBoundaryHandoff(pane.editor, &other);
    delete pane.handoff;
    EXPECT_EQ(handoff->outerArea(), &other);
    turnWheel(pane.editor->viewport(), -1);
    EXPECT_EQ(other.verticalScrollBar()->value(),
              QApplication::wheelScrollLines() * other.verticalScrollBar()->singleStep());
    EXPECT_EQ(pane.outerValue(), 200);
}

// A drag that reaches the editor's end stops there; a new one that starts at
// the end moves the pane by its overscroll.
TEST(ScrollBoundaryHandoffTest, DragHandsOffOnlyWhenItStartedAtTheEdge) {
    Pane pane(60);
    QWidget* viewport = pane.editor->viewport();
    const int end = pane.inner()->maximum();
    pane.inner()->setValue(end / 2);

    scrollGesture(viewport, end / 2, 0, QScrollEvent::ScrollStarted);
    scrollGesture(viewport, end, 0, QScrollEvent::ScrollUpdated);
    scrollGesture(viewport, end, 30, QScrollEvent::ScrollUpdated);
    scrollGesture(viewport, end, 0, QScrollEvent::ScrollFinished);
    EXPECT_EQ(pane.outerValue(), 200);
    EXPECT_EQ(pane.innerValue(), end);

    scrollGesture(viewport, end, 0, QScrollEvent::ScrollStarted);
    scrollGesture(viewport, end, 30, QScrollEvent::ScrollUpdated);
    scrollGesture(viewport, end, 45, QScrollEvent::ScrollUpdated);
    EXPECT_EQ(pane.outerValue(), 245);
    EXPECT_EQ(viewport->pos(), QPoint(pane.editor->contentsRect().topLeft()));
    scrollGesture(viewport, end, 0, QScrollEvent::ScrollFinished);

    // Dragging back up from the start, likewise.
    pane.inner()->setValue(0);
    scrollGesture(viewport, 0, 0, QScrollEvent::ScrollStarted);
    scrollGesture(viewport, 0, -20, QScrollEvent::ScrollUpdated);
    EXPECT_EQ(pane.outerValue(), 225);
}

TEST(ScrollBoundaryHandoffTest, TouchpadGestureHandsOffOnlyWhenItStartedAtTheEdge) {
    Pane pane(60);
    QWidget* viewport = pane.editor->viewport();
    pane.inner()->setValue(pane.inner()->maximum() - 1);

    // Started one step before the end: the gesture runs into the end and
    // stops there; Qt's own propagation does not move the pane either.
    turnWheel(viewport, 0, Qt::ScrollBegin);
    for (int i = 0; i < 5; ++i) turnWheel(viewport, -1, Qt::ScrollUpdate);
    turnWheel(viewport, 0, Qt::ScrollEnd);
    EXPECT_EQ(pane.innerValue(), pane.inner()->maximum());
    EXPECT_EQ(pane.outerValue(), 200);

    turnWheel(viewport, 0, Qt::ScrollBegin);
    turnWheel(viewport, -1, Qt::ScrollUpdate);
    turnWheel(viewport, -1, Qt::ScrollMomentum);
    turnWheel(viewport, 0, Qt::ScrollEnd);
    EXPECT_EQ(pane.outerValue(), 200 + 2 * pane.notch());
}

}  // namespace
