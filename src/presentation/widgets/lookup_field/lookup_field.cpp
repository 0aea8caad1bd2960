/*
 * Shows the label of a referenced record and reports new choices without storing them: m_value
 * changes only in setValue, which setRecord and showStoredValue call. A changed value redraws the
 * field through applyState and, once the field has been shown, starts reloadLabel; readLabel then
 * waits for the host's read and fills m_label unless a newer reload has begun. Unlink and the
 * picker only emit valueChosen, so the owner has to hand the stored value back for it to appear
 * here. The coroutines are static and take their arguments by value, because the field can be
 * destroyed while they wait.
 */
#include "presentation/widgets/lookup_field/lookup_field.h"

#include "application/records/lookup_reads.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/busy_ring.h"
#include "presentation/widgets/lookup_field/lookup_dialog.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"
#include "presentation/widgets/lookup_field/lookup_icon_button.h"
#include "presentation/widgets/record_form/form_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

// The box is read-only yet takes focus, so the keyboard reaches it and eventFilter can turn keys
// and clicks into actions. applyState comes last because it touches the box and both buttons.
LookupField::LookupField(const FieldMeta& field, QString scope, LookupFieldMeta lookup, LookupFieldHost* host,
                         QWidget* parent)
    : FieldEditor(field, std::move(scope), parent), m_lookup(std::move(lookup)), m_host(host) {
    m_box = new QLineEdit;
    m_box->setObjectName(QStringLiteral("editor:") + field.name);
    m_box->setReadOnly(true);
    m_box->setFocusPolicy(Qt::StrongFocus);
    m_box->setContextMenuPolicy(Qt::NoContextMenu);
    m_box->installEventFilter(this);
    controlRow()->addWidget(m_box, 1);

    m_busy = new BusyRing;
    m_busy->setObjectName(QStringLiteral("lookupBusy"));
    m_busy->setFixedSize(14, 14);
    m_busy->setVisible(false);
    controlRow()->addSpacing(10);
    controlRow()->addWidget(m_busy);

    m_unlink = new LookupIconButton;
    m_unlink->setObjectName(QStringLiteral("lookupUnlink"));
    m_choose = new LookupIconButton;
    m_choose->setObjectName(QStringLiteral("lookupChoose"));
    controlRow()->addWidget(m_unlink);
    controlRow()->addWidget(m_choose);
    connect(m_unlink, &QToolButton::clicked, this, &LookupField::unlink);
    connect(m_choose, &QToolButton::clicked, this, &LookupField::pickLookup);
    applyState();
}

QWidget* LookupField::focusTarget() const { return m_box; }

bool LookupField::editable() const { return !effectiveReadOnly() && !field().isReadonly; }

void LookupField::setRecord(const EntityMeta& formEntity, const SqlRow& record) {
    m_formEntity = formEntity;
    // Kept even when the value is the same and setValue returns early: the picker's candidate
    // filter works from this record.
    m_record = record;
    setValue(record.value(field().name));
}

void LookupField::setLookup(const LookupFieldMeta& lookup) {
    // A changed base filter or search flag needs no reload, as pickLookup takes both from m_lookup
    // when it next opens the picker.
    const bool changed = lookup.lookupEntity != m_lookup.lookupEntity || lookup.labelField != m_lookup.labelField;
    m_lookup = lookup;
    if (changed && m_shown) reloadLabel();
}

void LookupField::showStoredValue(const SqlValue& value) { setValue(value); }

void LookupField::setValue(const SqlValue& value) {
    if (value == m_value) return;
    m_value = value;
    // The box keeps the previous label until the new one is read; only the button states follow
    // the new value here.
    applyState();
    if (m_shown) reloadLabel();
}

void LookupField::setEffectiveReadOnly(bool readOnly) {
    FieldEditor::setEffectiveReadOnly(readOnly);
    applyState();
}

void LookupField::setLoading(bool loading) {
    m_loading = loading;
    m_busy->setVisible(loading);
}

void LookupField::applyState() {
    const bool canEdit = editable();
    m_box->setText(m_label.value_or(QString()));
    // setText leaves the cursor at the end, which would scroll a long label to its tail.
    m_box->setCursorPosition(0);
    applyTextAreaLook(m_box, !canEdit);
    m_unlink->setEnabled(mayUnlink());
    m_choose->setEnabled(canEdit);
    retranslate();
}

// An empty but editable field keeps the "Unlink" tip although that button is disabled; the
// forbidden text stands for read-only alone. The icons are drawn in the palette's colour, so a
// palette change has to come through here too.
void LookupField::retranslate() {
    const bool canEdit = editable();
    const QString forbidden = tr("Editing forbidden");
    m_unlink->setToolTip(canEdit ? tr("Unlink") : forbidden);
    m_choose->setToolTip(canEdit ? tr("Choose") : forbidden);
    const QColor colour = palette().color(QPalette::WindowText);
    m_unlink->setIcon(FormIcons::icon(FormIcons::Kind::unlink, colour));
    m_choose->setIcon(FormIcons::icon(FormIcons::Kind::dropDown, colour));
}

void LookupField::changeEvent(QEvent* event) {
    FieldEditor::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) retranslate();
}

void LookupField::showEvent(QShowEvent* event) {
    FieldEditor::showEvent(event);
    // Show events repeat, for instance after a tab switch, but only the first one starts a read.
    if (m_shown) return;
    m_shown = true;
    reloadLabel();
}

bool LookupField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_box) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                if (m_box->focusPolicy() != Qt::NoFocus) m_box->setFocus(Qt::MouseFocusReason);
                tapText();
                // Consumed, so the line edit does not handle the press itself and begin a text
                // selection.
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                if (editable()) pickLookup();
                // Swallowed even when read-only, so that Enter does not travel on to a parent
                // widget.
                return true;
            }
        }
    }
    return FieldEditor::eventFilter(watched, event);
}

void LookupField::tapText() {
    if (!m_value.isNull()) {
        if (m_host) runNavigation(m_host, m_lookup.lookupEntity, m_value);
        return;
    }
    if (editable()) pickLookup();
}

void LookupField::unlink() {
    if (!editable()) return;
    emit valueChosen(SqlValue());
    // If the owner has already handed back the new value during the signal, this reload supersedes
    // the one started there.
    reloadLabel();
}

void LookupField::reloadLabel() {
    // An empty value takes a new number too, so a read in flight cannot bring its label back. With
    // reloads 1 and 2 running, the end of 1 finds 2 here and leaves the label and the ring to it.
    const quint64 generation = ++m_labelGeneration;
    if (m_value.isNull() || !m_host) {
        // Reads still running are no longer wanted.
        m_labelReads.next();
        m_label.reset();
        setLoading(false);
        applyState();
        return;
    }
    // Set before the call, as the coroutine runs at once up to its first wait.
    setLoading(true);
    readLabel(this, generation, m_value);
}

QCoro::Task<> LookupField::readLabel(QPointer<LookupField> self, quint64 generation, SqlValue value) {
    // Shared with the read, which runs off the UI thread, so the slot lives as long as either side
    // uses it. The target and the path are copied into the read so that the worker never touches
    // the field.
    auto label = std::make_shared<std::optional<QString>>();
    LookupFieldHost::RepoRead read = [target = self->m_lookup.lookupEntity, path = self->m_lookup.labelField, value,
                                      label](EntityRepo& repo) {
        *label = LookupReads::label(repo, target, path, value);
    };
    const ReadTicket ticket = self->m_labelReads.next();
    LookupFieldHost* host = self->m_host;
    bool failed = false;
    try {
        QCoro::Task<> task = host->readForLookup(std::move(read), ticket);
        co_await std::move(task);
    } catch (const std::exception&) {
        failed = true;
    }
    // Only the newest reload sets the label and stops the indicator.
    if (!self || generation != self->m_labelGeneration) co_return;
    self->setLoading(false);
    if (failed) co_return;
    if (label->has_value() && !(*label)->isEmpty()) {
        self->m_label = **label;
    } else {
        self->m_label.reset();
    }
    self->applyState();
}

void LookupField::pickLookup() {
    // m_dialog turns null when the dialog is destroyed; until then a further request is ignored.
    if (!editable() || !m_host || m_dialog) return;
    const std::shared_ptr<const MetaRegistry> registry = m_host->lookupRegistry();
    if (!registry || !registry->contains(m_lookup.lookupEntity)) return;
    LookupDialog::Inputs inputs;
    inputs.filter = LookupCandidateFilter::Input{m_formEntity, m_record, field().name,
                                                 registry->value(m_lookup.lookupEntity), m_lookup.baseFilter};
    inputs.labelPath = m_lookup.labelField;
    inputs.enableSearch = m_lookup.enableSearch;
    QPointer<LookupField> self(this);
    inputs.createCheck = [self] { return self && self->editable(); };
    auto* dialog = new LookupDialog(*m_host, std::move(inputs), this);
    m_dialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int) {
        const std::optional<SqlValue> chosen = dialog->chosenId();
        // Checked again, since the field may have become read-only while the picker was open.
        if (!chosen || !editable()) return;
        emit valueChosen(*chosen);
        // Picking the current id again leaves the value unchanged, so setValue would not reload;
        // this call still refreshes the label.
        reloadLabel();
    });
    dialog->start();
    dialog->open();
}

// Holds the host and copies, not the field. The host must outlive the navigation, as a failure is
// reported through it afterwards.
QCoro::Task<> LookupField::runNavigation(LookupFieldHost* host, QString entityKey, SqlValue id) {
    try {
        QCoro::Task<> task = host->openRelated(std::move(entityKey), std::move(id));
        co_await std::move(task);
    } catch (const std::exception& error) {
        host->showLookupToast(errorText(error));
    }
}
