#pragma once

#include "app/settings/settings_section.h"
#include "app/ui_theme_state.h"

#include <QColor>
#include <QList>

#include <functional>

class AppLocaleController;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QToolButton;
class UiThemeController;

// One of the eight theme colours.
struct UiThemePreset {
    QString key;
    QRgb colour;

    // The presets in the order the picker shows them.
    static const QList<UiThemePreset>& all();
};

// The appearance section of the settings dialog: the language, the dark
// mode, the eight theme colours and samples of the active palette. Follows
// the theme and language controllers; writes through them.
class SettingsAppearanceSection : public SettingsSection {
    Q_OBJECT
public:
    // Whether the app's current theme is dark (auto mode follows it).
    using ThemeIsDark = std::function<bool()>;

    SettingsAppearanceSection(UiThemeController& theme, AppLocaleController& locale, ThemeIsDark themeIsDark,
                              QWidget* parent = nullptr);

    // The label of a preset key in the current language; an unknown key is
    // shown as itself.
    static QString presetLabel(const QString& key);

    QComboBox* languagePicker() const { return m_language; }
    QComboBox* themeModePicker() const { return m_mode; }
    // The swatches in preset order.
    const QList<QToolButton*>& swatches() const { return m_swatches; }
    // The key of the swatch marked as the active base; empty when none is.
    QString markedPresetKey() const;
    // The palette the samples show.
    const UiThemeColors& activePalette() const { return m_active; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void refresh();
    void paintSwatches();
    void paintSamples();

    UiThemeController& m_theme;
    AppLocaleController& m_locale;
    ThemeIsDark m_themeIsDark;
    UiThemeColors m_active;
    bool m_activeIsDark = false;
    bool m_updating = false;

    QLabel* m_languageLabel = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_modeLabel = nullptr;
    QComboBox* m_mode = nullptr;
    QLabel* m_themeLabel = nullptr;
    QList<QToolButton*> m_swatches;
    QLabel* m_samplesLabel = nullptr;
    QList<QLabel*> m_sampleLabels;
    QList<QLabel*> m_sampleBoxes;
};
