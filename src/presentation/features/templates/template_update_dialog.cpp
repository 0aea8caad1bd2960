/*
 * Runs a template update from preview to result. Opening the dialog or picking a target loads a
 * safe and an expert preview; Alt, or a button in a narrow window, switches which of the two is
 * shown, and Apply writes to the database in that mode. Load and apply are coroutines that change
 * the dialog's state fields and then call render(), which derives the widgets from those fields.
 * Since the dialog may close while they wait, they work on local copies and check a QPointer and
 * isActive() before touching it. A success emits applied(), where run() picks up its value.
 */
#include "presentation/features/templates/template_update_dialog.h"

#include "application/cloud/cloud_schema_publish_service.h"
#include "application/cloud/localized_cloud_schema_publish_messages.h"
#include "application/templates/template_update_service.h"
#include "application/templates/template_version_payload.h"
#include "core/async/event_loop_turn.h"
#include "core/errors/app_exception.h"
#include "presentation/features/templates/localized_template_update_messages.h"
#include "presentation/features/templates/template_update_body.h"
#include "presentation/features/templates/template_update_question.h"
#include "presentation/utils/clear_layout.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/busy_ring.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The failure's full text form: "Exception: ...", "Bad state: ..." and the
// like for the system's own failures, what() for any other.
QString templateUpdateFailureText(const std::exception_ptr& error) {
    // The pointer must hold an exception, as rethrowing a null one is undefined; the callers pass
    // current_exception() from inside a catch block. Handlers are tried in order, so AppException
    // stays first to get its toString() text.
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Red in both themes.
QColor templateUpdateErrorColour(const QPalette& palette) {
    // Lightness runs from 0 to 255. A window colour of #202020 has lightness 32 and gets the pale
    // red; a white one has 255 and gets the dark red.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xBA, 0x1A, 0x1A);
}

// The pause used when the services bring none. Preview and apply run synchronously on this thread,
// so giving up one turn first lets the progress state set by render() reach the screen.
QCoro::Task<> templateUpdateNextTurn(TemplateUpdateDialog::Step, DbEntry) { co_await EventLoopTurn(); }

bool isAltKey(int key) { return key == Qt::Key_Alt || key == Qt::Key_AltGr; }

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// _selectedDb reads m_databases and m_session, so both must stay declared before it.
TemplateUpdateDialog::TemplateUpdateDialog(TemplateVersionPayload payload, DbSession session, QList<DbEntry> databases,
                                           Services services, QWidget* parent)
    : QDialog(parent), m_payload(std::make_shared<const TemplateVersionPayload>(std::move(payload))),
      m_session(std::move(session)), m_databases(std::move(databases)), m_updates(std::move(services.updates)),
      m_openSqlite(std::move(services.openSqlite)),
      m_pause(services.pause ? std::move(services.pause) : templateUpdateNextTurn),
      _selectedDb(m_databases.isEmpty()
                      ? DbEntry(QStringLiteral("current"), m_session.name().value_or(QString()), m_session.path(), {})
                      : m_databases.front()) {
    // With no databases given, the entry built from the session becomes the single row of the
    // target box, so render() can find the selected path there.
    if (m_databases.isEmpty()) m_databases.append(_selectedDb);
    // Without both prefs and credentials there is no publisher. The cloud question may still be
    // asked after an apply, but a yes then ends in the note to send the structure later.
    if (services.prefs && services.credentials) {
        _publishService = std::make_shared<CloudSchemaPublishService>(
            *services.prefs, *services.credentials,
            services.publishLimits.value_or(CloudSchemaPublishService::defaultLimits()));
    }
    setObjectName(QStringLiteral("templateUpdateDialog"));
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);
    // The widgets come before the event filters, because eventFilter() and render() use them.
    buildWidgets();
    m_host = parent ? parent->window() : nullptr;
    if (m_host) m_host->installEventFilter(this);
    // Key events go to whichever child has the focus, so Alt is watched for on the application
    // rather than on this dialog.
    qApp->installEventFilter(this);
    render();
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and keeps running
    // without its task, so this call goes as far as the first wait and the rest follows from the
    // event loop.
    _loadPreview();
}

TemplateUpdateDialog::~TemplateUpdateDialog() {
    // Cleared before the questions are deleted. QPointers to this dialog are still set while this
    // destructor body runs, so the flag is what stops a flow that resumes here.
    m_active = false;
    qApp->removeEventFilter(this);
    // An open question goes first, while this dialog is whole: the flow
    // waiting on it resumes at once and finds the dialog no longer shown.
    const QList<TemplateUpdateQuestion*> questions = findChildren<TemplateUpdateQuestion*>();
    for (TemplateUpdateQuestion* question : questions) delete question;
}

QCoro::Task<std::optional<TemplateUpdateSelectionResult>> TemplateUpdateDialog::run(
    QWidget* parent, TemplateVersionPayload payload, DbSession session, QList<DbEntry> databases, Services services) {
    auto* dialog = new TemplateUpdateDialog(std::move(payload), std::move(session), std::move(databases),
                                            std::move(services), parent);
    // The dialog deletes itself once closed, so nothing after the wait below may use the pointer.
    // That is why the result lives in a shared optional, which stays empty if applied() was never
    // emitted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The result is taken when the apply succeeds, so that it is returned
    // however the dialog goes afterwards (also when its parent takes it).
    auto applied = std::make_shared<std::optional<TemplateUpdateSelectionResult>>();
    QObject::connect(dialog, &TemplateUpdateDialog::applied, dialog,
                     [dialog, applied] { *applied = dialog->result(); });
    dialog->open();
    co_await DialogFinished(dialog);
    co_return *applied;
}

// Builds the widgets once; texts and visibility are left to render(). The body holds two boxes,
// m_form for target, progress, error and summary and m_success for the outcome, and render() shows
// one of them at a time.
void TemplateUpdateDialog::buildWidgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("templateUpdateTitle"));
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    m_title->setFont(titleFont);
    outer->addWidget(m_title);

    auto* body = new TemplateUpdateBody;
    m_body = body;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_form = new QWidget;
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    auto* targetRow = new QVBoxLayout;
    targetRow->setSpacing(4);
    m_targetLabel = new QLabel;
    m_target = new QComboBox;
    m_target->setObjectName(QStringLiteral("templateUpdateTarget"));
    // The box takes its width from a minimum of 12 characters instead of the longest name, so a
    // long database name does not widen the dialog.
    m_target->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_target->setMinimumContentsLength(12);
    // The path travels as item data and is the key that chooseTarget() and render() use to match a
    // row with its entry.
    for (const DbEntry& entry : m_databases) m_target->addItem(entry.name(), entry.path());
    m_targetLabel->setBuddy(m_target);
    // activated comes from the user's choice, not from setCurrentIndex(), so render() can move the
    // selection without starting another load. Picking the same row again does load it anew.
    connect(m_target, &QComboBox::activated, this, &TemplateUpdateDialog::chooseTarget);
    targetRow->addWidget(m_targetLabel);
    targetRow->addWidget(m_target);
    form->addLayout(targetRow);

    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("templateUpdateProgress"));
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(0, 8, 0, 8);
    m_ring = new BusyRing;
    m_ring->setFixedSize(28, 28);
    progress->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_applyingLabel = new QLabel;
    m_applyingLabel->setObjectName(QStringLiteral("templateUpdateApplying"));
    m_applyingLabel->setWordWrap(true);
    m_applyingLabel->setAlignment(Qt::AlignHCenter);
    progress->addWidget(m_applyingLabel);
    form->addWidget(m_progress);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("templateUpdateError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addWidget(m_error);

    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("templateUpdateSummary"));
    m_summaryLayout = new QVBoxLayout(m_summary);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(4);
    form->addWidget(m_summary);
    layout->addWidget(m_form);

    m_success = new QWidget;
    m_success->setObjectName(QStringLiteral("templateUpdateSuccess"));
    m_successLayout = new QVBoxLayout(m_success);
    m_successLayout->setContentsMargins(0, 0, 0, 0);
    m_successLayout->setSpacing(8);
    layout->addWidget(m_success);
    layout->addStretch(1);

    m_frame = new AdaptiveDialogContent(kContentWidth, std::nullopt, body, this);
    outer->addWidget(m_frame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_modeToggle = new QPushButton;
    m_modeToggle->setObjectName(QStringLiteral("templateUpdateModeToggle"));
    m_modeToggle->setProperty("buttonStyle", QStringLiteral("outlined"));
    // In a QDialog a focused auto-default button takes over the Enter key. Turning that off here
    // and on Cancel leaves Enter to Apply.
    m_modeToggle->setAutoDefault(false);
    connect(m_modeToggle, &QPushButton::clicked, this, &TemplateUpdateDialog::toggleMode);
    m_cancel = new QPushButton;
    m_cancel->setObjectName(QStringLiteral("templateUpdateCancel"));
    m_cancel->setProperty("buttonStyle", QStringLiteral("text"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_apply = new QPushButton;
    m_apply->setObjectName(QStringLiteral("templateUpdateApply"));
    m_apply->setProperty("buttonStyle", QStringLiteral("filled"));
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, [this] { _applySelected(); });
    m_close = new QPushButton;
    m_close->setObjectName(QStringLiteral("templateUpdateClose"));
    m_close->setProperty("buttonStyle", QStringLiteral("filled"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch(1);
    for (QPushButton* button : {m_modeToggle, m_cancel, m_apply, m_close}) {
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);
}

// Decides how expert mode is reached: below the limit by the toggle button, from the limit upwards
// by holding Alt. The button's visibility, the key filter and the hint text all ask here, so they
// agree.
bool TemplateUpdateDialog::isNarrow() const { return m_frame->windowSize().width() < kNarrowBelow; }

QString TemplateUpdateDialog::titleText() const {
    if (_result) return tr("Update completed");
    const QString name = m_payload->item.name + QLatin1Char(' ') + m_payload->versionItem.version;
    if (_expertMode) return QStringLiteral("Expert Override: ") + name;
    return tr("Update: ") + name;
}

QStringList TemplateUpdateDialog::contentLines() const {
    QStringList lines;
    QWidget* shown = _result ? m_success : m_summary;
    // isHidden() tells whether the box itself was hidden, as during a load or after a failure.
    // Unlike isVisible() it does not depend on the dialog being on screen, so the lines can be
    // read before it is shown.
    if (!_result && m_summary->isHidden()) return lines;
    // Every label of the box is a line of it: a render takes the old ones
    // out of the box at once.
    for (QLabel* label : shown->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) lines << label->text();
    return lines;
}

void TemplateUpdateDialog::chooseTarget(int index) {
    if (_applying || index < 0) return;
    const QString path = m_target->itemData(index).toString();
    // If two entries share a path, the first one is taken.
    for (const DbEntry& entry : m_databases) {
        if (entry.path() == path) {
            _selectedDb = entry;
            break;
        }
    }
    _loadPreview();
}

void TemplateUpdateDialog::toggleMode() {
    if (_applying || _result) return;
    setExpertMode(!_expertMode);
}

// Switching needs no database access, since both previews were loaded together; render() just
// shows the other one.
void TemplateUpdateDialog::setExpertMode(bool on) {
    if (_expertMode == on) return;
    _expertMode = on;
    render();
}

void TemplateUpdateDialog::done(int result) {
    // Accept, reject and closing the window all come through done(). The flag goes down before the
    // base class emits its signals, so code that runs in response already sees the dialog as
    // inactive.
    m_active = false;
    QDialog::done(result);
}

void TemplateUpdateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // Asked again once the window is up: the window system may hand the
    // focus to a control on its first frame.
    QTimer::singleShot(0, this, [this] {
        if (isActive() && !_result) setFocus(Qt::OtherFocusReason);
    });
    // Renders made before the dialog was visible left fitContent() before it sized anything, so
    // the first real fit happens here.
    render();
}

void TemplateUpdateDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) render();
}

bool TemplateUpdateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        render();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application filter sees the events of all widgets, so others are let through.
    // isAncestorOf() does not cross window borders: Alt pressed in a separate window parented to
    // this dialog does not count either.
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isAltKey(key->key()) || isNarrow() || _result || _applying || !isActive()) return false;
    // A held Alt key repeats; expert mode stays on until the key goes up.
    if (!key->isAutoRepeat()) setExpertMode(event->type() == QEvent::KeyPress);
    return true;
}

void TemplateUpdateDialog::addLine(QVBoxLayout* layout, const QString& text, const char* objectName, bool small) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    layout->addWidget(label);
    // At once rather than on the next turn of the event loop, so that the
    // content's height is measured with it.
    label->show();
}

// Rebuilds what is shown from the state fields alone, so it can be called at any time and as often
// as needed. Code that changes one of those fields calls it afterwards instead of setting widgets
// itself.
void TemplateUpdateDialog::render() {
    m_title->setText(titleText());
    setWindowTitle(titleText());
    m_targetLabel->setText(tr("Target DB"));
    m_applyingLabel->setText(tr("Applying template changes..."));
    m_modeToggle->setText(_expertMode ? tr("Safe mode") : tr("Expert mode"));
    m_cancel->setText(tr("Cancel"));
    m_apply->setText(_expertMode ? tr("Apply Expert Override") : tr("Apply Safe"));
    m_close->setText(tr("Close"));

    const bool succeeded = _result.has_value();
    m_form->setVisible(!succeeded);
    m_success->setVisible(succeeded);
    m_modeToggle->setVisible(!succeeded && isNarrow());
    m_cancel->setVisible(!succeeded);
    m_apply->setVisible(!succeeded);
    m_close->setVisible(succeeded);
    // A result is final: the form stays hidden, and the target, preview and error state below no
    // longer matters.
    if (succeeded) {
        renderSuccess();
        fitContent();
        return;
    }

    const int index = m_target->findData(_selectedDb.path());
    if (index >= 0 && m_target->currentIndex() != index) m_target->setCurrentIndex(index);
    m_target->setEnabled(!_applying);
    m_modeToggle->setEnabled(!_applying);
    m_cancel->setEnabled(!_applying);

    const bool busy = _loading || _applying;
    // A load failure takes precedence over an apply failure when both are set.
    const std::optional<QString>& failure = _loadError ? _loadError : _applyError;
    // Both previews are needed even to show one, because the safe summary's closing hint also
    // reads the expert preview.
    const bool bothPreviews = _safePreview && _expertPreview;
    m_progress->setVisible(busy);
    m_ring->setColour(palette().color(QPalette::Highlight));
    m_applyingLabel->setVisible(_applying);
    QPalette errorPalette = palette();
    errorPalette.setColor(QPalette::WindowText, templateUpdateErrorColour(palette()));
    m_error->setPalette(errorPalette);
    m_error->setText(failure.value_or(QString()));
    m_error->setVisible(!busy && failure.has_value());
    m_summary->setVisible(!busy && !failure && bothPreviews);
    // Cleared even when no summary follows, so lines of an earlier preview do not linger in the
    // hidden box.
    clearLayout(m_summaryLayout);
    if (!busy && !failure && bothPreviews) renderSummary(_expertMode ? *_expertPreview : *_safePreview);

    const TemplateUpdatePreview* chosen = bothPreviews ? &(_expertMode ? *_expertPreview : *_safePreview) : nullptr;
    // Apply follows the preview of the current mode. With canApply false for safe and true for
    // expert, the button is disabled until expert mode is switched on.
    m_apply->setEnabled(chosen && !_loading && !_applying && chosen->canApply);
    fitContent();
}

void TemplateUpdateDialog::fitContent() {
    // The content is 560 wide, or what the window leaves; its wrapped lines
    // take the height they need at that width, and the dialog grows or
    // shrinks to them (what is taller than the frame allows scrolls).
    const int width = AdaptiveDialogContent::limitsFor(m_frame->windowSize(), kContentWidth, std::nullopt).width();
    m_frame->setMinimumWidth(width);
    // Room for a vertical scroll bar is taken off in advance, so the lines need not wrap anew when
    // it appears. With a width of 560 and a bar of 16, they wrap at 544.
    m_body->setLayoutWidth(width - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_frame));
    if (!isVisible()) return;
    // The frame's scroll area learns of the new content only on the next
    // layout pass; it is told now so that the size below is the new one.
    for (QWidget* w = m_body->parentWidget(); w && w != this; w = w->parentWidget()) w->updateGeometry();
    layout()->activate();
    adjustSize();
    // The frame gives the dialog its new minimum width on its own layout
    // pass; the dialog follows it once that has run.
    if (m_fitPending) return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        if (isVisible()) adjustSize();
    });
}

// Must be called with both previews loaded, as it dereferences both; `preview` is the one that
// belongs to the current mode. The caller has emptied the layout, so lines are simply appended in
// reading order.
void TemplateUpdateDialog::renderSummary(const TemplateUpdatePreview& preview) {
    QVBoxLayout* layout = m_summaryLayout;
    if (_expertMode) {
        addLine(layout,
                _expertPreview->canApply ? tr("Forced metadata overwrite is available.")
                                         : tr("Forced metadata overwrite is unavailable."),
                "templateUpdateVerdict");
    } else {
        addLine(layout, _safePreview->canApply ? tr("Safe update is available.") : tr("Safe update is unavailable."),
                "templateUpdateVerdict");
    }
    const auto count = [&](const QString& label, int value) {
        addLine(layout, label + QString::number(value), "templateUpdateCount");
    };
    count(tr("Tables to create: "), preview.tablesToCreate);
    count(tr("Fields to add: "), preview.columnsToAdd);
    count(tr("Indexes to create: "), preview.indexesToCreate);
    count(tr("Meta rows to write: "), preview.metaRowsToWrite);
    // The four counts above are shown even when zero, the extras only when there are some. Counts
    // of 2, 5, 0 and 3 with one extra table and no extra fields give five lines.
    if (preview.extraTables > 0) count(tr("Extra tables in DB: "), preview.extraTables);
    if (preview.extraColumns > 0) count(tr("Extra fields in DB: "), preview.extraColumns);

    const auto list = [&](const QString& heading, const QStringList& texts, const char* objectName) {
        // An empty list leaves neither a heading nor a gap.
        if (texts.isEmpty()) return;
        layout->addSpacing(8);
        addLine(layout, heading, "templateUpdateListHeading");
        for (const QString& text : texts) addLine(layout, QStringLiteral("• ") + text, objectName);
    };
    list(_expertMode ? tr("Expert mode blockers:") : tr("Safe mode blockers:"), preview.errors,
         "templateUpdateBlocker");
    list(_expertMode ? tr("Expert mode warnings:") : tr("Safe mode warnings:"), preview.warnings,
         "templateUpdateWarning");

    if (_expertMode) return;
    const bool narrow = isNarrow();
    QString hint;
    if (_expertPreview->canApply) {
        hint = narrow ? tr("For Expert Override, open expert mode with the button below.")
                      : tr("For Expert Override, hold Alt.");
    } else {
        hint = narrow ? tr("Expert Override is unavailable. Open expert mode with the button below for details.")
                      : tr("Expert Override is unavailable. Hold Alt for details.");
    }
    layout->addSpacing(8);
    addLine(layout, hint, "templateUpdateHint", true);
}

void TemplateUpdateDialog::renderSuccess() {
    // Emptied first because a language or palette change, or a resize of the host window, renders
    // the success box again.
    clearLayout(m_successLayout);
    const QString name = _result->target.name();
    addLine(m_successLayout,
            _result->mode == TemplateUpdateMode::safe
                ? tr("Database \"%1\" structure was updated from the template.").arg(name)
                : tr("Database \"%1\" metadata was forcibly overwritten from the template.").arg(name),
            "templateUpdateDone");
    addLine(m_successLayout, tr("A database backup was created before applying changes."), "templateUpdateBackup");
    if (!_applyWarning.isEmpty()) addLine(m_successLayout, _applyWarning, "templateUpdateLogWarning");
    if (_cloudNote) addLine(m_successLayout, *_cloudNote, "templateUpdateCloudNote");
}

QCoro::Task<> TemplateUpdateDialog::_loadPreview() {
    const QPointer<TemplateUpdateDialog> self(this);
    // Each load takes the next number. If target A starts load 1 and the user picks B, load 2
    // begins; when load 1 gets to its end, 1 no longer equals 2 and it leaves the state to load 2.
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    _loadError.reset();
    render();

    // Everything the load needs after its first wait is its own: the dialog
    // may be gone by then.
    const DbEntry target = _selectedDb;
    const DbSession session = m_session;
    const std::shared_ptr<const TemplateVersionPayload> payload = m_payload;
    const std::shared_ptr<const TemplateUpdateService> updates = m_updates;
    const TemplateUpdateTarget::Opener opener = m_openSqlite;
    const auto pause = m_pause;

    std::optional<TemplateUpdatePreview> safe;
    std::optional<TemplateUpdatePreview> expert;
    std::optional<QString> failure;
    co_await pause(Step::preview, target);
    if (!self || !self->isActive()) co_return;
    try {
        // Opened inside the try, so a database that cannot be opened ends as an error text in the
        // dialog. Both modes are previewed over this one connection.
        TemplateUpdateTarget connection(session, target.path(), target.name(), opener);
        const LocalizedTemplateUpdateMessages messages;
        safe = updates->preview(messages, TemplateUpdateMode::safe, *payload, connection.session());
        expert = updates->preview(messages, TemplateUpdateMode::expertOverride, *payload, connection.session());
        connection.close();
    } catch (...) {
        failure = templateUpdateFailureText(std::current_exception());
    }
    // A later load owns the state; this one's previews or failure belong to
    // a target that may no longer be chosen.
    if (!self || !self->isActive() || generation != self->_loadGeneration) co_return;
    if (failure) {
        self->_loadError = failure;
    } else {
        self->_safePreview = std::move(safe);
        self->_expertPreview = std::move(expert);
    }
    self->_loading = false;
    self->render();
}

QCoro::Task<> TemplateUpdateDialog::_applySelected() {
    // Apply can be asked for by a click or by Enter, so the state is checked here and not just
    // through the button's enabled flag.
    if (_loading || _applying || !_safePreview || !_expertPreview || _result) co_return;
    // The mode is fixed before any question is asked. Letting go of Alt while the confirmation is
    // open changes the display, not the mode that gets applied.
    const TemplateUpdateMode mode = _expertMode ? TemplateUpdateMode::expertOverride : TemplateUpdateMode::safe;
    const TemplateUpdatePreview& preview = _expertMode ? *_expertPreview : *_safePreview;
    if (!preview.canApply) co_return;
    const QPointer<TemplateUpdateDialog> self(this);
    if (mode == TemplateUpdateMode::expertOverride && !_expertPreview->familyMatches) {
        const bool confirmed = co_await _confirmExpertAcrossFamilies();
        if (!confirmed || !self || !self->isActive()) co_return;
    }
    // The confirmation let input through: another apply may have begun.
    if (self->_applying || self->_result) co_return;

    // Set before the wait below, so that a second request stops at the guard above; render() also
    // disables the target box, the mode toggle and Cancel.
    _applying = true;
    _applyError.reset();
    _cloudNote.reset();
    render();

    const DbEntry target = _selectedDb;
    const DbSession session = m_session;
    const std::shared_ptr<const TemplateVersionPayload> payload = m_payload;
    const std::shared_ptr<const TemplateUpdateService> updates = m_updates;
    const TemplateUpdateTarget::Opener opener = m_openSqlite;
    const auto pause = m_pause;

    TemplateUpdateResult outcome;
    std::optional<QString> failure;
    co_await pause(Step::apply, target);
    // The write uses just the locals and does not ask whether the dialog is still there. If it
    // closed during the pause, the update still runs to its end and its outcome is not shown.
    try {
        TemplateUpdateTarget connection(session, target.path(), target.name(), opener);
        const LocalizedTemplateUpdateMessages messages;
        outcome = updates->apply(messages, mode, *payload, connection.session());
        connection.close();
    } catch (...) {
        failure = templateUpdateFailureText(std::current_exception());
    }
    if (failure) {
        if (self && self->isActive()) {
            // Lowering the flag gives the controls back, so the user can choose another target or
            // try again.
            self->_applying = false;
            self->_applyError = failure;
            self->render();
        }
        co_return;
    }

    std::optional<QString> note;
    // The question is asked when the updated database has a linked cloud name and the dialog is
    // still active; otherwise no cloud note is set.
    if (!TemplateUpdateTarget::linkedCloudDbName(target.path(), opener).isEmpty() && self && self->isActive()) {
        const bool send = co_await self->_askPublishUpdatedStructureToCloud();
        // This copy keeps the publisher alive during the upload even if the dialog, which holds
        // the other reference, is deleted meanwhile.
        std::shared_ptr<CloudSchemaPublishService> publisher = self ? self->_publishService : nullptr;
        if (send && self && self->isActive() && publisher) {
            try {
                co_await publisher->publishLinkedDbStructure(
                    target.path(), target.name(), std::make_shared<const LocalizedCloudSchemaPublishMessages>());
                note = tr("Updated structure sent to cloud.");
            } catch (...) {
                // The local update has already succeeded at this point, so a failed upload becomes
                // a note beside the success text and not an apply error.
                note = tr("Local update completed, but sending structure to cloud failed: ") +
                       templateUpdateFailureText(std::current_exception());
            }
        } else {
            note =
                tr("Local update completed. Before the next cloud database open, send the new structure to "
                   "cloud.");
        }
    }
    if (!self || !self->isActive()) co_return;
    self->_applying = false;
    self->_cloudNote = note;
    self->_applyWarning = outcome.warning;
    // Stored before render() and the signal, because render() picks the success view by it and the
    // handler in run() reads it as soon as applied() is emitted.
    self->_result = TemplateUpdateSelectionResult{mode, target};
    self->render();
    emit self->applied();
}

// Asked for an expert override whose preview reports that the families do not match. Anything but
// true makes _applySelected() stop before it has changed any state.
QCoro::Task<bool> TemplateUpdateDialog::_confirmExpertAcrossFamilies() {
    TemplateUpdateQuestion::Texts texts;
    texts.title = tr("Confirm Expert Override");
    texts.text = tr("Target database \"%1\" is not linked to this template family. Metadata will be forcibly "
                    "overwritten from the template over the current database.")
                     .arg(_selectedDb.name());
    texts.decline = tr("Cancel");
    texts.confirm = tr("Continue");
    co_return co_await TemplateUpdateQuestion::ask(this, QStringLiteral("templateUpdateConfirmExpert"), texts);
}

// Comes after the local write, so the answer cannot undo the update; it decides only whether the
// structure is sent now or the note about sending it later is shown.
QCoro::Task<bool> TemplateUpdateDialog::_askPublishUpdatedStructureToCloud() {
    TemplateUpdateQuestion::Texts texts;
    texts.title = tr("Send update to cloud?");
    texts.text =
        tr("The local database structure has already been updated from the template. To prevent cloud "
           "from restoring the old schema on next open, send the updated structure to cloud now.");
    texts.decline = tr("Later");
    texts.confirm = tr("Send to cloud");
    co_return co_await TemplateUpdateQuestion::ask(this, QStringLiteral("templateUpdateCloudQuestion"), texts);
}
