#include "presentation/widgets/lookup_field/lookup_dialog.h"

#include "data/repositories/entity_repo.h"
#include "presentation/features/shell/busy_ring.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"
#include "presentation/widgets/record_form/form_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 420;

}  // namespace

LookupDialog::LookupDialog(LookupFieldHost& host, Inputs inputs, QWidget* parent)
    : QDialog(parent),
      m_host(host),
      m_inputs(std::move(inputs)),
      m_conditions(std::make_shared<std::optional<std::optional<QList<LookupCondition>>>>()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Select: ") + m_inputs.filter.target.title);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("lookupDialogBody"));
    body->setMinimumSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_inputs.enableSearch) {
        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("lookupSearch"));
        m_search->setPlaceholderText(tr("Search..."));
        m_search->addAction(FormIcons::icon(FormIcons::Kind::search, palette().color(QPalette::PlaceholderText)),
                            QLineEdit::LeadingPosition);
        m_search->setClearButtonEnabled(true);
        column->addWidget(m_search);
        column->addSpacing(8);
        m_searchDelay.setSingleShot(true);
        m_searchDelay.setInterval(kSearchDelayMs);
        connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchDelay.start(); });
        connect(&m_searchDelay, &QTimer::timeout, this, [this] {
            if (m_search->text() == m_searchText) return;
            startSearch();
        });
    }

    m_pages = new QStackedWidget;
    m_busyPage = new QWidget;
    auto* busyLayout = new QVBoxLayout(m_busyPage);
    busyLayout->addStretch(1);
    auto* ring = new BusyRing;
    ring->setObjectName(QStringLiteral("lookupBusy"));
    busyLayout->addWidget(ring, 0, Qt::AlignHCenter);
    busyLayout->addStretch(1);
    m_pages->addWidget(m_busyPage);

    m_model = new LookupCandidateModel(this);
    m_model->setFetchPage([this](quint64 generation, int offset) { requestPage(generation, offset); });
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("lookupList"));
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setStyleSheet(QStringLiteral("QListView::item { padding: 6px 8px; border-bottom: 1px solid palette(midlight); }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    m_pages->addWidget(m_list);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("lookupError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_error);
    column->addWidget(m_pages, 1);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new AdaptiveDialogContent(kWidth, kHeight, body), 1);
    auto* buttons = new QHBoxLayout;
    m_create = new QPushButton(tr("Create"));
    m_create->setObjectName(QStringLiteral("lookupCreate"));
    m_create->setIcon(FormIcons::icon(FormIcons::Kind::plus, palette().color(QPalette::ButtonText)));
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setObjectName(QStringLiteral("lookupCancel"));
    buttons->addWidget(m_create);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &LookupDialog::_create);
}

void LookupDialog::start() { startSearch(); }

QString LookupDialog::errorText() const { return m_pages->currentWidget() == m_error ? m_error->text() : QString(); }

bool LookupDialog::isLoading() const { return m_pages->currentWidget() == m_busyPage; }

void LookupDialog::showPage(QWidget* page) { m_pages->setCurrentWidget(page); }

void LookupDialog::startSearch() {
    m_searchText = m_search ? m_search->text() : QString();
    m_ticket = m_reads.next();
    const quint64 generation = m_model->reset();
    showPage(m_busyPage);
    requestPage(generation, 0);
}

void LookupDialog::requestPage(quint64 generation, int offset) { loadPage(this, generation, offset); }

QCoro::Task<> LookupDialog::loadPage(QPointer<LookupDialog> self, quint64 generation, int offset) {
    if (!self) co_return;
    auto page = std::make_shared<LookupCandidatePage>();
    LookupFieldHost::RepoRead read = [input = self->m_inputs.filter, conditions = self->m_conditions,
                                      labelPath = self->m_inputs.labelPath, search = self->m_searchText, offset,
                                      page](EntityRepo& repo) {
        if (!conditions->has_value())
            *conditions = LookupCandidateFilter(repo, input)._buildFilterForLookupAsync();
        const QList<LookupCondition> none;
        *page = EntityRepoLookupQuery(repo).page(input.target.entityKey, labelPath, (*conditions)->value_or(none),
                                                 search, LookupCandidateModel::kPageSize, offset);
    };
    const ReadTicket ticket = self->m_ticket;
    LookupFieldHost& host = self->m_host;
    QString failure;
    try {
        QCoro::Task<> task = host.readForLookup(std::move(read), ticket);
        co_await std::move(task);
    } catch (const ReadSuperseded&) {
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        if (failure.isEmpty()) failure = QStringLiteral("?");
    }
    if (!self || !ticket.isCurrent() || generation != self->m_model->generation()) co_return;
    if (!failure.isEmpty()) {
        self->m_model->failPage(generation);
        self->m_error->setText(failure);
        self->showPage(self->m_error);
        co_return;
    }
    if (self->m_model->appendPage(generation, offset, *page) && offset == 0) self->showPage(self->m_list);
}

void LookupDialog::choose(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    m_chosen = m_model->candidate(row).id;
    accept();
}

void LookupDialog::_create() {
    if (!m_inputs.createCheck || !m_inputs.createCheck()) return;
    const LookupCandidateFilter::Input& input = m_inputs.filter;
    const SqlValue id = input.record.value(input.formEntity.primaryKey);
    LookupFieldHost* host = &m_host;
    const QString target = input.target.entityKey;
    reject();
    if (id.isNull()) {
        host->showLookupToast(tr("Save the record first."));
        runCreate(host, target, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    runCreate(host, target, input.formEntity.entityKey, input.fieldName, id);
}

QCoro::Task<> LookupDialog::runCreate(LookupFieldHost* host, QString target, std::optional<QString> fromEntity,
                                      std::optional<QString> fromField, std::optional<SqlValue> fromId) {
    try {
        QCoro::Task<> task = host->openEntityForCreate(std::move(target), std::move(fromEntity),
                                                       std::move(fromField), std::move(fromId));
        co_await std::move(task);
    } catch (const std::exception& error) {
        host->showLookupToast(QString::fromUtf8(error.what()));
    }
}
