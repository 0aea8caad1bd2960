/*
 * Switches a stack between a busy ring, the candidate list and an error label as page reads end. A
 * search begins with restart(), whose generation the caller hands to load() along with a ticket.
 * load() awaits the host's read, drops the outcome if the widget, ticket or generation is
 * outdated, and otherwise passes it to the model. The page on top is itself the state that
 * isLoading() and errorText() report.
 */
#include "presentation/widgets/lookup_field/lookup_candidate_pages.h"

#include "data/sqlite/error_text.h"
#include "presentation/widgets/busy_ring.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/record_form/form_icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

LookupCandidatePages::LookupCandidatePages(const QString& namePrefix, QWidget* parent) : QStackedWidget(parent) {
    m_busyPage = new QWidget;
    auto* busyLayout = new QVBoxLayout(m_busyPage);
    busyLayout->addStretch(1);
    auto* ring = new BusyRing;
    ring->setObjectName(namePrefix + QStringLiteral("Busy"));
    busyLayout->addWidget(ring, 0, Qt::AlignHCenter);
    busyLayout->addStretch(1);
    // The first widget added becomes the current one, so isLoading() is true even before the first
    // restart().
    addWidget(m_busyPage);

    m_model = new LookupCandidateModel(this);
    m_list = new QListView;
    m_list->setObjectName(namePrefix + QStringLiteral("List"));
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setStyleSheet(
        QStringLiteral("QListView::item { padding: 6px 8px; border-bottom: 1px solid palette(midlight); }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { emit rowClicked(index.row()); });
    addWidget(m_list);

    m_error = new QLabel;
    m_error->setObjectName(namePrefix + QStringLiteral("Error"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(m_error);
}

// The label keeps its old text after a restart, so the text counts only while the label is on top.
QString LookupCandidatePages::errorText() const { return currentWidget() == m_error ? m_error->text() : QString(); }

bool LookupCandidatePages::isLoading() const { return currentWidget() == m_busyPage; }

quint64 LookupCandidatePages::restart() {
    const quint64 generation = m_model->reset();
    setCurrentWidget(m_busyPage);
    return generation;
}

// The widget can be destroyed while the read is awaited, hence the static coroutine with a
// QPointer instead of `this`. `page` is shared with the read, which fills it before the task ends.
QCoro::Task<> LookupCandidatePages::load(QPointer<LookupCandidatePages> self, LookupFieldHost& host,
                                         LookupFieldHost::RepoRead read, ReadTicket ticket, quint64 generation,
                                         LookupPageStart start, std::shared_ptr<LookupCandidatePage> page) {
    QString failure;
    try {
        QCoro::Task<> task = host.readForLookup(std::move(read), ticket);
        co_await std::move(task);
    } catch (const ReadSuperseded&) {
        co_return;
    } catch (const std::exception& error) {
        // The `::` is needed because the member errorText() hides the free function.
        failure = ::errorText(error);
        // An empty `failure` means success below, so an error without text needs a placeholder.
        if (failure.isEmpty()) failure = QStringLiteral("?");
    }
    // Only the newest search's pages count, whenever the older ones end.
    if (!self || !ticket.isCurrent() || generation != self->m_model->generation()) co_return;
    if (!failure.isEmpty()) {
        // Also ends paging: a later page that fails replaces the rows already listed with the
        // message.
        self->m_model->failPage(generation);
        self->m_error->setText(failure);
        self->setCurrentWidget(self->m_error);
        co_return;
    }
    // Only the first page replaces the ring, even if it has no rows; later ones grow the list
    // already shown.
    if (self->m_model->appendPage(generation, start, *page) && start.offset == 0) self->setCurrentWidget(self->m_list);
}

QLineEdit* LookupCandidatePages::searchBox(const QString& objectName, const QString& placeholder,
                                           const QColor& iconColour) {
    auto* box = new QLineEdit;
    box->setObjectName(objectName);
    box->setPlaceholderText(placeholder);
    box->addAction(FormIcons::icon(FormIcons::Kind::search, iconColour), QLineEdit::LeadingPosition);
    box->setClearButtonEnabled(true);
    return box;
}
