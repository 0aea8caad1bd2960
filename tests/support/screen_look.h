#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

// One look of a screen: a language and a brightness of the app's theme.
struct ScreenLook {
    bool russian = false;
    bool dark = false;
    // "en_light", "ru_dark", ...
    std::string name() const;
};

// Runs `body` in English and Russian, light and dark. Each time the app's
// theme (palette and style sheet from a blue base colour) is applied to
// the whole application, so that dialogs without a parent get it too, and
// the Russian catalogue is installed for Russian; `body` runs once the
// layout has settled in that look. Everything is put back afterwards.
void forEachScreenLook(const std::function<void(const ScreenLook&)>& body);

// Runs the posted events of a change (a language, a theme, new texts)
// until a pass of the event loop moves no shown widget any more: the layout
// a look check judges is the one the change ends in.
void settleLayouts();

// What a user would see cut in the shown widget `root`, once its layout has
// settled, reported with `where`:
// - a visible button narrower than its minimum size, or cut sideways by a
//   parent that does not scroll sideways (a list with its horizontal scroll
//   bar off, a pane, the window's edge);
// - a visible one-line label narrower than its minimum size, or a wrapping
//   label lower than its text needs (unless it has a height limit of its
//   own);
// - a scroll area or item view that scrolls up and down but needs to scroll
//   sideways too.
void expectNothingCut(QWidget* root, const std::string& where);

// With BRELLOQUIN_RENDER_DIR set, saves `widget` there as `name`.png.
void saveRender(QWidget* widget, const QString& name);
