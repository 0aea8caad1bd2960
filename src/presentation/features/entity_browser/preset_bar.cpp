/*
 * Shows the presets of one entity as checkable chips, on a stack with pages for progress, failure
 * and the loaded list. load() reads the list synchronously, then either shows the error text or
 * has rebuildChips() make the chips. A tap does not select a chip by itself: the id goes out
 * through the callback, and the selection moves when setActivePreset() brings the new preset back.
 * changePreset() and openManager() hold a QPointer to the bar, since it may be destroyed while
 * they wait.
 */
#include "presentation/features/entity_browser/preset_bar.h"

#include "application/db/db_gate_state.h"
#include "application/presets/preset_service.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/widgets/presets/preset_manager_dialog.h"
#include "presentation/widgets/presets/preset_texts.h"
#include "presentation/utils/clear_layout.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>

namespace {

constexpr const char* kPresetId = "presetId";

}  // namespace

PresetBar::PresetBar(EntityMeta entityMeta, ViewPreset activePreset, PresetService repo, ChangePreset onChangePreset,
                     QWidget* parent)
    : QWidget(parent), m_entity(std::move(entityMeta)), m_active(std::move(activePreset)), m_repo(repo),
      m_onChangePreset(std::move(onChangePreset)) {
    setObjectName(QStringLiteral("presetBar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 4, 8, 4);
    m_row->setSpacing(8);

    m_stack = new QStackedWidget;
    auto* progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar;
    // A range of 0 to 0 turns QProgressBar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(kProgressHeight);
    m_progress = progress;
    progressLayout->addWidget(progress, 0, Qt::AlignVCenter);
    m_stack->addWidget(progressPage);

    m_failure = new QWidget;
    auto* failureLayout = new QHBoxLayout(m_failure);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    m_failureText = new QLabel;
    // With the Ignored policy a long message cannot widen the bar; it is cut off, and load() puts
    // the full text in the tooltip.
    m_failureText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    failureLayout->addWidget(m_failureText, 1);
    m_retry = new QPushButton(PresetTexts::retry());
    m_retry->setProperty("buttonStyle", QStringLiteral("text"));
    failureLayout->addWidget(m_retry);
    connect(m_retry, &QPushButton::clicked, this, &PresetBar::load);
    m_stack->addWidget(m_failure);

    m_loaded = new QWidget;
    auto* loadedLayout = new QHBoxLayout(m_loaded);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(6);
    m_scroll->setWidget(m_chipRow);
    // The scroll bar shows and hides in a container of its own.
    m_scroll->horizontalScrollBar()->parentWidget()->installEventFilter(this);
    loadedLayout->addWidget(m_scroll, 1);
    m_presetsButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogListView), QString());
    m_presetsButton->setObjectName(QStringLiteral("presetsButton"));
    m_presetsButton->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_presetsButton->setToolTip(PresetTexts::presets());
    loadedLayout->addWidget(m_presetsButton);
    // The dropped task still runs: QCoro tasks start at once and go on without an awaiter.
    connect(m_presetsButton, &QPushButton::clicked, this, [this] { (void)openManager(); });
    m_stack->addWidget(m_loaded);
    m_row->addWidget(m_stack, 1);

    updatePresetsButton();
    // Comes last because load() switches the stack and fills the chip layout, so the pages have to
    // exist by now.
    load();
}

PresetBar* PresetBar::forController(EntityBrowserController& controller, QWidget* parent) {
    const auto metaOf = [&controller](const EntityBrowserState& state) {
        const auto it = controller.registry().constFind(state.activeEntity);
        // An active entity missing from the registry gives a default meta; with its empty key
        // load() stays on the progress line.
        return it == controller.registry().constEnd() ? EntityMeta{} : *it;
    };
    // The chip callback may be called after the controller is gone, so it holds a QPointer and
    // then does nothing. The stream handler below needs no such guard, as it runs only when the
    // controller itself emits.
    const QPointer<EntityBrowserController> watched(&controller);
    auto* bar = new PresetBar(
        metaOf(controller.state()), controller.state().activePreset, controller.presetService(),
        [watched](qint64 id) -> QCoro::Task<> {
            if (watched) co_await watched->changePreset(id);
        },
        parent);
    connect(&controller, &EntityBrowserController::stream, bar, [bar, metaOf](const EntityBrowserState& state) {
        bar->setEntityMeta(metaOf(state));
        bar->setActivePreset(state.activePreset);
    });
    return bar;
}

void PresetBar::setEntityMeta(const EntityMeta& entityMeta) {
    const bool other = entityMeta.entityKey != m_entity.entityKey;
    m_entity = entityMeta;
    // A new meta with the same key is stored without reading the list again.
    if (other) load();
}

void PresetBar::setActivePreset(const ViewPreset& preset) {
    m_active = preset;
    updateSelection();
}

void PresetBar::setCompact(bool compact) {
    m_compact = compact;
    updatePresetsButton();
}

void PresetBar::setDense(bool dense) {
    // Density is applied only when a chip is made, so a change rebuilds the chips; a repeated
    // value returns here and leaves them in place.
    if (dense == m_dense) return;
    m_dense = dense;
    rebuildChips();
}

void PresetBar::setLeading(QWidget* leading) {
    if (m_leading) m_leading->deleteLater();
    m_leading = leading;
    if (!leading) return;
    // Index 0 puts the control before the stack, so it stays visible on the progress and failure
    // pages too.
    m_row->insertWidget(0, leading);
    leading->show();
}

QList<QPushButton*> PresetBar::chips() const {
    QList<QPushButton*> out;
    for (int i = 0; i < m_chipLayout->count(); ++i)
        if (auto* chip = qobject_cast<QPushButton*>(m_chipLayout->itemAt(i)->widget())) out << chip;
    return out;
}

QString PresetBar::errorText() const { return m_error.value_or(QString()); }

void PresetBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_presetsButton->setToolTip(PresetTexts::presets());
        m_retry->setText(PresetTexts::retry());
        updatePresetsButton();
    }
    QWidget::changeEvent(event);
}

void PresetBar::updatePresetsButton() { m_presetsButton->setText(m_compact ? QString() : PresetTexts::presets()); }

void PresetBar::load() {
    m_loading = true;
    // Index 0 is the progress page, which the constructor adds first. With an empty entity key the
    // method ends here and m_loading stays true.
    m_stack->setCurrentIndex(0);
    // No entity yet (the browser is still loading): the line stays.
    if (m_entity.entityKey.isEmpty()) return;
    try {
        m_presets = m_repo.listPresets(m_entity);
        m_error.reset();
    } catch (...) {
        // Drops the list of an earlier read, so presets() does not hand out old entries next to an
        // error.
        m_presets.clear();
        m_error = ::errorText(std::current_exception());
    }
    m_loading = false;
    if (m_error) {
        m_failureText->setText(*m_error);
        m_failureText->setToolTip(*m_error);
        m_stack->setCurrentWidget(m_failure);
        return;
    }
    rebuildChips();
    m_stack->setCurrentWidget(m_loaded);
}

void PresetBar::rebuildChips() {
    clearLayout(m_chipLayout);
    for (const ViewPreset& preset : m_presets) {
        auto* chip = new QPushButton(preset.name());
        chip->setObjectName(QStringLiteral("presetChip"));
        chip->setCheckable(true);
        chip->setProperty(kPresetId, preset.id());
        chip->setProperty("chipDensity", m_dense ? QStringLiteral("compact") : QStringLiteral("standard"));
        if (m_dense) chip->setStyleSheet(QStringLiteral("padding: 1px 8px;"));
        // Copied for the lambda, because the loop's preset reference does not outlast the
        // iteration.
        const qint64 id = preset.id();
        connect(chip, &QPushButton::clicked, this, [this, id] {
            // The click has already toggled the checkable chip, so the selection is put back
            // first. With preset 3 active, a tap on 5 checks 5, this call returns the mark to 3,
            // and 5 gets it once setActivePreset() is called. If the change fails, 3 simply stays
            // marked.
            updateSelection();
            (void)tapChip(id);
        });
        m_chipLayout->addWidget(chip);
    }
    // Takes up the spare width, so the chips stay together at the start of the row.
    m_chipLayout->addStretch(1);
    updateSelection();
    fitChipRowHeight();
}

void PresetBar::fitChipRowHeight() {
    const QScrollBar* bar = m_scroll->horizontalScrollBar();
    // isVisibleTo() answers for the bar relative to the scroll area, so it works before the window
    // is shown. Chips with hints of 24 and 28 and a bar of 14 give a height of 42, or 28 without
    // the bar.
    const int barHeight = bar->parentWidget()->isVisibleTo(m_scroll) ? bar->sizeHint().height() : 0;
    // From the chips themselves: new chips are shown only when the event
    // loop comes round, and until then the row's layout leaves them out.
    int chipHeight = 0;
    for (const QPushButton* chip : chips()) chipHeight = std::max(chipHeight, chip->sizeHint().height());
    m_scroll->setFixedHeight(chipHeight + barHeight);
}

bool PresetBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->horizontalScrollBar()->parentWidget() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        fitChipRowHeight();
    // The event is only observed, not consumed, so the container still shows or hides as usual.
    return QWidget::eventFilter(watched, event);
}

void PresetBar::updateSelection() {
    // When no chip has the active id, none is left checked.
    for (QPushButton* chip : chips()) chip->setChecked(chip->property(kPresetId).toLongLong() == m_active.id());
}

QCoro::Task<> PresetBar::changePreset(qint64 id) {
    const QPointer<PresetBar> self(this);
    // The callback is copied into this frame: the bar may go while it runs.
    const ChangePreset call = m_onChangePreset;
    std::optional<QString> error;
    try {
        co_await call(id);
    } catch (...) {
        // Caught here because the click handler drops the task, so an exception leaving this
        // coroutine would reach nobody. If the bar is gone by then, the error is not shown.
        error = ::errorText(std::current_exception());
    }
    if (error && self) showLoggedSnackBar(self, SnackBar(*error));
}

QCoro::Task<> PresetBar::tapChip(qint64 id) { co_await changePreset(id); }

QCoro::Task<> PresetBar::openManager() {
    const QPointer<PresetBar> self(this);
    const std::optional<qint64> chosen = co_await PresetManagerDialog::open(this, m_entity, m_repo, m_active);
    if (!self) co_return;
    // The manager may have changed the stored presets, so the list is read again before
    // activation.
    load();
    // The callback runs even when nothing was chosen: with preset 3 active, closing the manager
    // without a choice activates 3 again.
    co_await changePreset(chosen.value_or(m_active.id()));
}
