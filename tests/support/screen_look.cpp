#include "support/screen_look.h"

#include "app/app_theme.h"
#include "app/ui_theme_state.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

QString text(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    return {};
}

std::string describe(const QWidget* widget) {
    const QString name =
        widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    return (name + QStringLiteral(" \"") + text(widget) + QLatin1Char('"')).toStdString();
}

// True when `viewport` is the viewport of a scroll area that lets the user
// scroll sideways: what it hides on the sides can be reached.
bool scrollsSideways(const QWidget* viewport) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget());
    return area && area->viewport() == viewport && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// The part of `widget`'s width that its parents up to its window show.
int shownWidth(const QWidget* widget) {
    int left = 0;
    int right = widget->width();
    const QWidget* child = widget;
    for (const QWidget* parent = widget->parentWidget(); parent && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        if (scrollsSideways(parent)) break;
        const int x = widget->mapTo(parent, QPoint(0, 0)).x();
        left = std::max(left, -x);
        right = std::min(right, parent->width() - x);
    }
    return std::max(0, right - left);
}

// A snapshot of where every shown widget stands.
QList<QRect> shownGeometry() {
    QList<QRect> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        out << top->geometry();
        for (const QWidget* child : top->findChildren<QWidget*>())
            if (child->isVisible()) out << QRect(child->mapTo(top, QPoint(0, 0)), child->size());
    }
    return out;
}

}  // namespace

void settleLayouts() {
    // A change of language or theme is delivered as posted events, and the
    // texts and sizes they change post layout requests of their own, which
    // a pass of the event loop leaves to the next: a look is judged once a
    // pass moves nothing any more.
    QList<QRect> before = shownGeometry();
    for (int pass = 0; pass < 100; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QList<QRect> now = shownGeometry();
        if (now == before && pass > 0) return;
        before = std::move(now);
    }
    ADD_FAILURE() << "the layout did not settle";
}

std::string ScreenLook::name() const { return std::string(russian ? "ru" : "en") + (dark ? "_dark" : "_light"); }

void forEachScreenLook(const std::function<void(const ScreenLook&)>& body) {
    const QPalette palette = QApplication::palette();
    const QString styleSheet = qApp->styleSheet();
    for (const bool russian : {false, true}) {
        QTranslator translator;
        if (russian) {
            ASSERT_TRUE(translator.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
            QCoreApplication::installTranslator(&translator);
        }
        for (const bool dark : {false, true}) {
            const UiThemeBrightness brightness = dark ? UiThemeBrightness::dark : UiThemeBrightness::light;
            const AppTheme theme =
                buildAppTheme(UiThemeColors::fromBase(QColor(0x15, 0x65, 0xC0), brightness), brightness);
            QApplication::setPalette(theme.palette);
            qApp->setStyleSheet(theme.styleSheet);
            settleLayouts();
            body(ScreenLook{russian, dark});
        }
        if (russian) QCoreApplication::removeTranslator(&translator);
    }
    qApp->setStyleSheet(styleSheet);
    QApplication::setPalette(palette);
}

void expectNothingCut(QWidget* root, const std::string& where) {
    settleLayouts();
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->window() != root->window()) continue;
        // A line edit's own clear button fades in and out at a size of its own.
        if (qobject_cast<QLineEdit*>(b->parentWidget())) continue;
        EXPECT_GE(b->width(), b->minimumSizeHint().width()) << where << " " << describe(b);
        EXPECT_GE(shownWidth(b), b->width()) << where << " cut sideways: " << describe(b);
    }
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->window() != root->window() || l->text().isEmpty()) continue;
        if (!l->wordWrap()) {
            EXPECT_GE(l->width(), l->minimumSizeHint().width()) << where << " " << describe(l);
        } else if (l->maximumHeight() == QWIDGETSIZE_MAX) {
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << where << " " << describe(l);
        }
        EXPECT_GE(shownWidth(l), std::min(l->width(), l->sizeHint().width()))
            << where << " cut sideways: " << describe(l);
    }
    QList<QAbstractScrollArea*> areas;
    for (QScrollArea* area : root->findChildren<QScrollArea*>()) areas << area;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) areas << view;
    for (QAbstractScrollArea* area : areas) {
        if (!area->isVisible() || area->window() != root->window()) continue;
        if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) continue;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << where << " scrolls sideways: " << describe(area);
    }
}

void saveRender(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("BRELLOQUIN_RENDER_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")))) << name.toStdString();
}
