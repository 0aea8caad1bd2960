#include "app/brelloquin_app.h"

#include "app/app_language.h"
#include "app/app_state.h"
#include "app/cloud_sync_binding.h"
#include "app/router_view.h"
#include "presentation/utils/localized_storage_error_messages.h"

#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace {

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// The system's palette: an application palette with no roles of its own
// resolves to the platform's, so the theme's palette is set aside while it
// is read.
bool systemPaletteIsDark() {
    const QPalette own = QApplication::palette();
    QPalette none(Qt::black);
    none.setResolveMask(0);
    QApplication::setPalette(none);
    const bool dark = paletteIsDark(QApplication::palette());
    QApplication::setPalette(own);
    return dark;
}

QColor mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

BrelloquinApp::BrelloquinApp(AppState& state, SystemIsDark systemIsDark, QWidget* parent)
    : QWidget(parent), m_state(state), m_systemIsDark(std::move(systemIsDark)),
      m_previousPalette(QApplication::palette()), m_previousStyleSheet(qApp->styleSheet()) {
    if (!m_systemIsDark) m_systemIsDark = &systemPaletteIsDark;
    setObjectName(QStringLiteral("brelloquinApp"));
    setWindowTitle(QString::fromLatin1(kTitle));
    m_language = std::make_unique<AppLanguage>(m_state.appLocale());
    // Storage failures name their cause in the language shown.
    StorageErrorMessages::install(std::make_shared<const LocalizedStorageErrorMessages>());

    m_routerView = new RouterView(m_state.appRouter());
    // The open database syncs only while the entity browser is shown.
    m_syncBinding = new CloudSyncBinding(m_state.appRouter(), m_state.dbSession(), m_routerView, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_syncBinding);

    m_themeAnimation.setDuration(kThemeAnimationMs);
    m_themeAnimation.setStartValue(0.0);
    m_themeAnimation.setEndValue(1.0);
    connect(&m_themeAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { blend(value.toDouble()); });
    connect(&m_state.uiTheme(), &ObservableBase::changed, this, [this] { applyTheme(true); });
    applyTheme(false);
}

BrelloquinApp::~BrelloquinApp() {
    m_themeAnimation.stop();
    qApp->setStyleSheet(m_previousStyleSheet);
    QApplication::setPalette(m_previousPalette);
}

QList<QLocale> BrelloquinApp::supportedLocales() { return {QLocale(QLocale::English), QLocale(QLocale::Russian)}; }

QLocale BrelloquinApp::appLocale() const { return m_language->locale(); }

void BrelloquinApp::applyTheme(bool animate) {
    const UiThemeState& state = m_state.uiTheme().value();
    const bool dark = state.mode == UiThemeMode::dark || (state.mode == UiThemeMode::automatic && m_systemIsDark());
    // Pages take their role colours from the theme applied here, not from
    // the palette while it is still being blended.
    m_state.setAppThemeDark(dark);
    AppTheme next = dark ? buildAppTheme(state.dark, UiThemeBrightness::dark)
                         : buildAppTheme(state.light, UiThemeBrightness::light);
    if (m_themeApplied && next.palette == m_theme.palette && next.styleSheet == m_theme.styleSheet) return;

    m_fromPalette = QApplication::palette();
    m_theme = std::move(next);
    m_themeAnimation.stop();
    if (animate && m_themeApplied) {
        m_themeAnimation.start();
    } else {
        setAppTheme(m_theme.palette);
    }
    m_themeApplied = true;
}

void BrelloquinApp::setAppTheme(const QPalette& palette) {
    // The palette first: widgets styled by a style sheet take their palette
    // when the sheet polishes them, so the sheet is set again after it.
    QApplication::setPalette(palette);
    qApp->setStyleSheet(QString());
    qApp->setStyleSheet(m_theme.styleSheet);
}

void BrelloquinApp::blend(double progress) {
    QPalette blended = m_theme.palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            blended.setColor(g, r, mix(m_fromPalette.color(g, r), m_theme.palette.color(g, r), progress));
        }
    }
    setAppTheme(progress >= 1.0 ? m_theme.palette : blended);
}

bool BrelloquinApp::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The system's theme changed (the application's palette is the app's own).
    if (event->type() == QEvent::ThemeChange) {
        if (m_state.uiTheme().value().mode == UiThemeMode::automatic) applyTheme(true);
    }
    return handled;
}
