#pragma once

#include <QPalette>
#include <QString>
#include <QTranslator>

#include <utility>
#include <vector>

class QWidget;

// The look a screen is checked and pictured in, for the object's lifetime:
// the app's theme in light or dark, and the English or the Russian texts
// (installing the translator sends every widget its language change).
class ScreenLook {
public:
    ScreenLook(bool russian, bool dark);
    ~ScreenLook();
    ScreenLook(const ScreenLook&) = delete;
    ScreenLook& operator=(const ScreenLook&) = delete;

    // "en_light", "ru_dark", ...
    QString name() const;
    bool russian() const { return m_russian; }

    // Every look: (russian, dark) for English and Russian, light and dark.
    static std::vector<std::pair<bool, bool>> all();

private:
    bool m_russian;
    bool m_dark;
    QTranslator m_translator;
    QPalette m_palette;
    QString m_styleSheet;
};

// Expects that nothing of `widget` is cut as it stands: no visible button or
// one-line label narrower than its text needs, no wrapped label shorter than
// its lines (labels inside scroll areas scroll instead). Failures name `what`. With
// BRELLOQUIN_RENDER_DIR set, the widget is also saved there as <what>.png.
void expectShownWhole(QWidget* widget, const QString& what);
