#include "support/screen_look.h"

#include "app/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

ScreenLook::ScreenLook(bool russian, bool dark)
    : m_russian(russian), m_dark(dark), m_palette(QApplication::palette()), m_styleSheet(qApp->styleSheet()) {
    const UiThemeBrightness brightness = dark ? UiThemeBrightness::dark : UiThemeBrightness::light;
    const AppTheme theme = buildAppTheme(UiThemeColors::fromBase(QColor(0x15, 0x65, 0xC0), brightness), brightness);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    if (russian) {
        EXPECT_TRUE(m_translator.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&m_translator);
    }
    QApplication::processEvents();
}

ScreenLook::~ScreenLook() {
    if (m_russian) QCoreApplication::removeTranslator(&m_translator);
    qApp->setStyleSheet(m_styleSheet);
    QApplication::setPalette(m_palette);
    QApplication::processEvents();
}

QString ScreenLook::name() const {
    return QLatin1String(m_russian ? "ru" : "en") + QLatin1String(m_dark ? "_dark" : "_light");
}

std::vector<std::pair<bool, bool>> ScreenLook::all() { return {{false, false}, {false, true}, {true, false}, {true, true}}; }

namespace {

// Inside a scroll area below `top`: such a label scrolls rather than cuts.
bool scrolls(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (p->inherits("QAbstractScrollArea")) return true;
    return false;
}

}  // namespace

void expectShownWhole(QWidget* widget, const QString& what) {
    const std::string name = what.toStdString();
    for (QPushButton* b : widget->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(widget)) continue;
        EXPECT_GE(b->width(), b->minimumSizeHint().width()) << name << ": " << b->text().toStdString();
    }
    for (QLabel* l : widget->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(widget) || scrolls(l, widget)) continue;
        if (l->wordWrap())
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << name << ": " << l->text().toStdString();
        else
            EXPECT_GE(l->width(), l->minimumSizeHint().width()) << name << ": " << l->text().toStdString();
    }
    const QString dir = qEnvironmentVariable("BRELLOQUIN_RENDER_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        widget->grab().save(QDir(dir).filePath(what + QStringLiteral(".png")));
    }
}
