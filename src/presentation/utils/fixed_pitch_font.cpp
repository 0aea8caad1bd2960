/*
 * Tries fonts in order of preference and returns the first that QFontInfo reports as fixed-pitch,
 * ending with the system font even when nothing passes.
 */
#include "presentation/utils/fixed_pitch_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

// Zero and negative sizes leave the font's own size in place.
QFont sized(QFont font, int pointSize) {
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
}

bool resolvesFixed(const QFont& font) { return QFontInfo(font).fixedPitch(); }

}  // namespace

QFont fixedPitchFont(int pointSize) {
    const QFont system = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pointSize);
    if (resolvesFixed(system)) return system;

    static const QStringList kFamilies = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                                          QStringLiteral("Liberation Mono")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : kFamilies) {
        // A family that is not installed would be silently substituted, so it is skipped before
        // the pitch check.
        if (!installed.contains(family, Qt::CaseInsensitive)) continue;
        // Copying the system font carries the requested size along.
        QFont font = system;
        font.setFamilies({family});
        font.setFixedPitch(true);
        if (resolvesFixed(font)) return font;
    }
    for (const QFont::StyleHint hint : {QFont::Monospace, QFont::TypeWriter}) {
        QFont font = system;
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(hint);
        font.setFixedPitch(true);
        if (resolvesFixed(font)) return font;
    }
    return system;
}
