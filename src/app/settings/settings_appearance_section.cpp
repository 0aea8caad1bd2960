/*
 * Shows and edits the look of the app: language, dark mode, base colour and a preview of the
 * active palette. The widgets are created once without texts, then one step fills in the
 * translated texts and another copies the controllers' state into them. A user's choice goes only
 * to a controller; the display follows when that controller reports a change, so the controllers
 * stay the single source of truth. The palette chosen in the refresh step is kept in the section,
 * and both paint steps read it, so they must run after it is set. Swatches, sample labels and
 * sample boxes are matched to their tables by index.
 */
#include "app/settings/settings_appearance_section.h"

#include "app/app_locale_controller.h"
#include "app/app_theme.h"
#include "app/ui_theme_controller.h"
#include "presentation/utils/readable_foreground.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kSwatch = 30;

// The sample rows: the palette role each shows and whether its text uses
// the theme's on-primary colour (else dark).
struct SampleRole {
    // The untranslated source text. It is looked up anew at each retranslation, so the table
    // itself does not depend on the language.
    const char* label;
    // A pointer to member rather than a colour: the row names a palette slot, and the colour is
    // read from whichever palette is active when the samples are painted.
    QColor UiThemeColors::*colour;
    bool onPrimary;
};

// The position in this table is the grid row, the number in the box's object name and the index
// into both sample lists. A row added here gets its widgets without further changes.
const SampleRole kSamples[] = {
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "App background"), &UiThemeColors::appBackground, false},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Top bar"), &UiThemeColors::topbarBackground, true},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Grid header"), &UiThemeColors::gridHeaderBackground, false},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Groups"), &UiThemeColors::gridGroupBackground, false},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Grid stripes"), &UiThemeColors::gridStripe, false},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Selected row"), &UiThemeColors::gridSelected, false},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Sidebar (active)"), &UiThemeColors::sidebarActive, false},
    {QT_TRANSLATE_NOOP("SettingsAppearanceSection", "Buttons"), &UiThemeColors::buttons, true},
};

QLabel* fieldLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

}  // namespace

// Built on the first call and shared from then on, so the returned reference stays valid. The
// colours are 0xAARRGGBB: 0xFFD22E2E is alpha 255, red 210, green 46, blue 46. The alpha byte
// matters because the active swatch is found by comparing all four channels.
const QList<UiThemePreset>& UiThemePreset::all() {
    static const QList<UiThemePreset> presets = {
        {QStringLiteral("red"), 0xFFD22E2E},    {QStringLiteral("orange"), 0xFFFFB74D},
        {QStringLiteral("yellow"), 0xFFFFF176}, {QStringLiteral("green"), 0xFF15851B},
        {QStringLiteral("cyan"), 0xFF41BCCC},   {QStringLiteral("blue"), 0xFF2B6DD8},
        {QStringLiteral("pink"), 0xFF5A0E91},   {QStringLiteral("mono"), 0xFF222222},
    };
    return presets;
}

QString SettingsAppearanceSection::presetLabel(const QString& key) {
    if (key == QLatin1String("red")) return tr("Red");
    if (key == QLatin1String("orange")) return tr("Orange");
    if (key == QLatin1String("yellow")) return tr("Yellow");
    if (key == QLatin1String("green")) return tr("Green");
    if (key == QLatin1String("cyan")) return tr("Cyan");
    if (key == QLatin1String("blue")) return tr("Blue");
    // The key "pink" has carried the purple colour since it was introduced.
    if (key == QLatin1String("pink")) return tr("Purple");
    if (key == QLatin1String("mono")) return tr("Black and white");
    return key;
}

// The order counts: the widgets must exist before they get texts or values. Both controllers are
// held by reference and must outlive the section, while the dark check is moved in and may be
// empty.
SettingsAppearanceSection::SettingsAppearanceSection(UiThemeController& theme, AppLocaleController& locale,
                                                     ThemeIsDark themeIsDark, QWidget* parent)
    : SettingsSection(QApplication::style()->standardIcon(QStyle::SP_DesktopIcon), parent), m_theme(theme),
      m_locale(locale), m_themeIsDark(std::move(themeIsDark)) {
    setObjectName(QStringLiteral("settingsAppearance"));
    build();
    retranslate();
    refresh();
    connect(&m_theme, &UiThemeController::changed, this, &SettingsAppearanceSection::refresh);
    connect(&m_locale, &AppLocaleController::changed, this, &SettingsAppearanceSection::refresh);
}

void SettingsAppearanceSection::build() {
    QVBoxLayout* layout = contentLayout();

    m_languageLabel = fieldLabel(this);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("settingsLanguage"));
    // Placeholders that fix the number and order of the items; retranslate() names them by index.
    // The index is also the mode's numeric value, so the items must stay in the order of
    // AppLocaleMode.
    for (int i = 0; i < 3; ++i) m_language->addItem(QString());
    layout->addWidget(m_languageLabel);
    layout->addWidget(m_language);
    // activated reports only choices made by the user, not setCurrentIndex(), so showing a mode
    // does not store it again.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        if (!m_updating) m_locale.setMode(static_cast<AppLocaleMode>(index));
    });

    m_modeLabel = fieldLabel(this);
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("settingsThemeMode"));
    for (int i = 0; i < 3; ++i) m_mode->addItem(QString());
    layout->addWidget(m_modeLabel);
    layout->addWidget(m_mode);
    // Items in the order Off, Auto, On.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (m_updating) return;
        // Translates the item index to a mode, as the item order need not be that of the enum:
        // index 1 gives automatic. refresh() holds the reverse mapping, and the two must be
        // changed together.
        static const UiThemeMode modes[] = {UiThemeMode::light, UiThemeMode::automatic, UiThemeMode::dark};
        m_theme.setMode(modes[index]);
    });

    m_themeLabel = fieldLabel(this);
    layout->addWidget(m_themeLabel);
    // Eight swatches of 30 px with their gaps stay within the narrowest
    // dialog (a 460 px window), so one row always holds them.
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(8);
    // One swatch per preset in list order. paintSwatches() relies on this when it takes the colour
    // for swatch i from preset i. Eight swatches and seven gaps need 8 * 30 + 7 * 8 = 296 px.
    for (const UiThemePreset& preset : UiThemePreset::all()) {
        auto* swatch = new QToolButton(this);
        swatch->setObjectName(QStringLiteral("swatch_") + preset.key);
        swatch->setFixedSize(kSwatch, kSwatch);
        // The key travels with the button, so tooltips and markedPresetKey() can read it back
        // without going through the preset list.
        swatch->setProperty("presetKey", preset.key);
        const QRgb colour = preset.colour;
        // A click only sets the base in the controller. The mark moves when refresh() runs, not
        // here.
        connect(swatch, &QToolButton::clicked, this,
                [this, colour] { m_theme.setThemeBase(QColor::fromRgba(colour)); });
        swatchRow->addWidget(swatch);
        m_swatches.append(swatch);
    }
    swatchRow->addStretch();
    layout->addLayout(swatchRow);

    m_samplesLabel = fieldLabel(this);
    layout->addWidget(m_samplesLabel);
    auto* samples = new QGridLayout;
    samples->setHorizontalSpacing(12);
    samples->setVerticalSpacing(6);
    samples->setColumnStretch(0, 1);
    for (int i = 0; i < int(std::size(kSamples)); ++i) {
        auto* label = new QLabel(this);
        label->setWordWrap(true);
        auto* box = new QLabel(this);
        box->setObjectName(QStringLiteral("sample_%1").arg(i));
        box->setFixedSize(120, 26);
        box->setAlignment(Qt::AlignCenter);
        samples->addWidget(label, i, 0);
        samples->addWidget(box, i, 1);
        m_sampleLabels.append(label);
        m_sampleBoxes.append(box);
    }
    layout->addLayout(samples);
}

// Replaces texts only and leaves the selection and colours alone, so it can run again at any time
// after build().
void SettingsAppearanceSection::retranslate() {
    setTitle(tr("Appearance"));
    setSubtitle(tr("Theme, language, and samples"));
    m_languageLabel->setText(tr("Language"));
    m_language->setItemText(0, tr("System"));
    // Left out of translation, so it reads the same whatever language is set.
    m_language->setItemText(1, QStringLiteral("English"));
    m_language->setItemText(2, tr("Russian"));
    m_modeLabel->setText(tr("Dark mode"));
    m_mode->setItemText(0, tr("Off"));
    m_mode->setItemText(1, tr("Auto"));
    m_mode->setItemText(2, tr("On"));
    m_themeLabel->setText(tr("Theme (8 colors)"));
    for (QToolButton* swatch : m_swatches) swatch->setToolTip(presetLabel(swatch->property("presetKey").toString()));
    m_samplesLabel->setText(tr("Samples"));
    for (int i = 0; i < m_sampleLabels.size(); ++i) {
        // The literal was only marked for extraction in the table; the actual lookup happens here,
        // in this class's translation context.
        m_sampleLabels[i]->setText(tr(kSamples[i].label));
        m_sampleBoxes[i]->setText(tr("Example"));
    }
}

void SettingsAppearanceSection::refresh() {
    const UiThemeState& state = m_theme.value();
    // Light and dark modes decide by themselves; only automatic asks the callback. With no
    // callback set, automatic counts as light.
    m_activeIsDark =
        state.mode == UiThemeMode::dark || (state.mode == UiThemeMode::automatic && m_themeIsDark && m_themeIsDark());
    m_active = m_activeIsDark ? state.dark : state.light;
    // While the flag is up, both pickers' handlers return without writing, so copying the
    // controllers' state into the pickers cannot turn into a change of that state.
    m_updating = true;
    m_language->setCurrentIndex(static_cast<int>(m_locale.value().mode));
    m_mode->setCurrentIndex(state.mode == UiThemeMode::light ? 0 : state.mode == UiThemeMode::automatic ? 1 : 2);
    m_updating = false;
    paintSwatches();
    paintSamples();
}

// Reads the property that the last paintSwatches() left on the buttons. The preset colours all
// differ, so at most one swatch carries it.
QString SettingsAppearanceSection::markedPresetKey() const {
    for (QToolButton* swatch : m_swatches)
        if (swatch->property("marked").toBool()) return swatch->property("presetKey").toString();
    return {};
}

void SettingsAppearanceSection::paintSwatches() {
    for (int i = 0; i < m_swatches.size(); ++i) {
        const QColor colour = QColor::fromRgba(UiThemePreset::all().at(i).colour);
        // An exact match including alpha. A base of 0xFF2B6DD8 marks the blue swatch, while a base
        // that differs in one channel by 1 marks none.
        const bool marked = colour.rgba() == m_active.base.rgba();
        m_swatches[i]->setProperty("marked", marked);
        // The mark is the text colour: dark on a light theme, and still seen
        // on a dark one.
        const QColor mark = palette().color(QPalette::WindowText);
        m_swatches[i]->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: 6px; border: %2; }")
                .arg(colour.name(QColor::HexArgb),
                     marked ? QStringLiteral("2px solid ") + mark.name() : QStringLiteral("1px solid #d0d0d0")));
    }
}

void SettingsAppearanceSection::paintSamples() {
    // Taken from the full theme built for the active palette and brightness, since the palette
    // rows hold fills only. It is the same for all rows, so it is computed once before the loop.
    const QColor onPrimary =
        buildAppTheme(m_active, m_activeIsDark ? UiThemeBrightness::dark : UiThemeBrightness::light).onPrimary;
    for (int i = 0; i < m_sampleBoxes.size(); ++i) {
        const QColor fill = m_active.*(kSamples[i].colour);
        // The row's own text colour where it reads on the fill; on the dark
        // palette's fills the dark text would not, so the light one is taken.
        const QColor text = readableText(fill, kSamples[i].onPrimary ? onPrimary : QColor(0x1c, 0x1b, 0x1f));
        m_sampleBoxes[i]->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid #d0d0d0;"
                                                       " border-radius: 6px; }")
                                            .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    }
}

// A language change needs new texts only, as refresh() sets none; a palette change needs the
// colours again, including the swatch mark, which uses the palette's text colour.
void SettingsAppearanceSection::changeEvent(QEvent* event) {
    SettingsSection::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    // Auto mode follows the app's theme, which a palette change may flip.
    if (event->type() == QEvent::PaletteChange) refresh();
}
