/*
 * Loads, changes and stores the theme state. The constructor starts from the default palettes and
 * then reads the preferences; each setter builds a whole state, publishes it and writes it out.
 * Once a usable base colour is stored, loading derives both palettes from it, and the stored role
 * colours are read only when there is none.
 */
#include "app/ui_theme_controller.h"

#include "core/prefs/preference_store.h"

namespace {

const QString kModeKey = QStringLiteral("ui_theme_mode");
const QString kBaseKey = QStringLiteral("ui_theme_base");

// The stored role colours of the light palette, in storing order.
struct RoleKey {
    const char* key;
    QColor UiThemeColors::*colour;
};
// Loading and storing both walk this table, so a colour added here is handled in both directions.
constexpr RoleKey kRoleKeys[] = {
    {"ui_app_background", &UiThemeColors::appBackground},
    {"ui_topbar_background", &UiThemeColors::topbarBackground},
    {"ui_sidebar_active", &UiThemeColors::sidebarActive},
    {"ui_grid_header_background", &UiThemeColors::gridHeaderBackground},
    {"ui_grid_stripe", &UiThemeColors::gridStripe},
    {"ui_grid_selected", &UiThemeColors::gridSelected},
    {"ui_grid_group_background", &UiThemeColors::gridGroupBackground},
};

// A stored colour is the unsigned 32-bit ARGB value; anything else is ignored.
std::optional<QColor> storedColour(const PreferenceStore& prefs, const QString& key) {
    const auto value = prefs.getInt(key);
    // The range is checked before narrowing to 32 bits, where 0x1FF15851B would otherwise wrap to
    // 0xFF15851B and pass for a real colour.
    if (!value || *value < 0 || *value > 0xFFFFFFFFLL) return std::nullopt;
    return QColor::fromRgba(QRgb(*value));
}

UiThemeState defaultState(UiThemeMode mode, QColor base) {
    return {mode, UiThemeColors::fromBase(base, UiThemeBrightness::light),
            UiThemeColors::fromBase(base, UiThemeBrightness::dark)};
}

}  // namespace

UiThemeController::UiThemeController(PreferenceStore& prefs, QObject* parent)
    : Observable<UiThemeState>(defaultState(UiThemeMode::automatic, QColor::fromRgba(kDefaultUiThemeBase)), parent),
      m_prefs(prefs) {
    _load();
}

void UiThemeController::_load() {
    // An empty optional equals neither number, so a missing or unknown mode gives light, as 0
    // does.
    const auto storedMode = m_prefs.getInt(kModeKey);
    const UiThemeMode mode = storedMode == 1   ? UiThemeMode::dark
                             : storedMode == 2 ? UiThemeMode::automatic
                                               : UiThemeMode::light;
    if (const auto base = storedColour(m_prefs, kBaseKey)) {
        set(defaultState(mode, *base));
        return;
    }
    // Without a base, the stored role colours are laid one by one over the default light palette;
    // its buttons and the dark palette keep their defaults.
    UiThemeState state = value();
    state.mode = mode;
    for (const RoleKey& role : kRoleKeys) {
        if (const auto colour = storedColour(m_prefs, QLatin1String(role.key))) state.light.*role.colour = *colour;
    }
    set(std::move(state));
}

void UiThemeController::setMode(UiThemeMode mode) {
    UiThemeState state = value();
    state.mode = mode;
    set(state);
    _persist(state);
}

void UiThemeController::setThemeBase(QColor base) {
    const UiThemeState state = defaultState(value().mode, base);
    set(state);
    _persist(state);
}

void UiThemeController::_persist(const UiThemeState& state) {
    // The enum's number is the stored form, so its values must stay in step with those compared in
    // _load.
    m_prefs.setInt(kModeKey, qint64(state.mode));
    m_prefs.setInt(kBaseKey, qint64(state.light.base.rgba()));
    for (const RoleKey& role : kRoleKeys)
        m_prefs.setInt(QLatin1String(role.key), qint64((state.light.*role.colour).rgba()));
}
