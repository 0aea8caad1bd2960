/*
 * Lets the user search for and pick a record, or leave to create one. start() and the delayed
 * search box run startSearch(), which takes a new ticket, restarts the pages and requests the
 * first one; the model requests the later ones through the same requestPage(). Each request builds
 * a read for the host and leaves its result to LookupCandidatePages::load(). choose() stores the
 * picked id and accepts, while create() closes the dialog before opening the target entity.
 */
#include "presentation/widgets/lookup_field/lookup_dialog.h"

#include "application/records/lookup_reads.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/sized_dialog_body.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/lookup_field/lookup_candidate_pages.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"
#include "presentation/widgets/record_form/form_icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

LookupDialog::LookupDialog(LookupFieldHost& host, Inputs inputs, QWidget* parent)
    : QDialog(parent), m_host(host), m_inputs(std::move(inputs)),
      m_conditions(std::make_shared<std::optional<std::optional<QList<LookupCondition>>>>()) {
    // The dialog deletes itself once closed, so nobody may keep a plain pointer to it beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Select: ") + m_inputs.filter.target.title);

    auto* content = new QWidget;
    content->setMinimumSize(LookupCandidatePages::kDialogMinWidth, LookupCandidatePages::kDialogMinHeight);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_inputs.enableSearch) {
        m_search = LookupCandidatePages::searchBox(QStringLiteral("lookupSearch"), tr("Search..."),
                                                   palette().color(QPalette::PlaceholderText));
        column->addWidget(m_search);
        column->addSpacing(8);
        m_searchDelay.setSingleShot(true);
        m_searchDelay.setInterval(kSearchDelayMs);
        // Starting a running timer restarts it, so the search waits for kSearchDelayMs without a
        // change.
        connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchDelay.start(); });
        connect(&m_searchDelay, &QTimer::timeout, this, [this] {
            // Text changed and put back within the delay, such as "ab", "abc", "ab", starts no new
            // search.
            if (m_search->text() == m_searchText) return;
            startSearch();
        });
    }

    m_pages = new LookupCandidatePages(QStringLiteral("lookup"));
    // The list may then measure one row and assume the rest are as tall, so rows must not differ
    // in height.
    m_pages->list()->setUniformItemSizes(true);
    // Serves the pages after the first; startSearch() requests that one directly.
    m_pages->model()->setFetchPage(
        [this](quint64 generation, const LookupPageStart& start) { requestPage(generation, start); });
    connect(m_pages, &LookupCandidatePages::rowClicked, this, &LookupDialog::choose);
    column->addWidget(m_pages, 1);

    // 520 by 420 where the window leaves room for it.
    auto* body =
        new SizedDialogBody(QSize(LookupCandidatePages::kDialogWidth, LookupCandidatePages::kDialogHeight), content);
    body->setObjectName(QStringLiteral("lookupDialogBody"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(
        new AdaptiveDialogContent(LookupCandidatePages::kDialogWidth, LookupCandidatePages::kDialogHeight, body), 1);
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
    connect(m_create, &QPushButton::clicked, this, &LookupDialog::create);
}

void LookupDialog::start() { startSearch(); }

QString LookupDialog::errorText() const { return m_pages->errorText(); }

bool LookupDialog::isLoading() const { return m_pages->isLoading(); }

QListView* LookupDialog::list() const { return m_pages->list(); }

LookupCandidateModel* LookupDialog::model() const { return m_pages->model(); }

void LookupDialog::startSearch() {
    // Fixed for the whole search, so later pages use the text the first was read with, even while
    // the user types on.
    m_searchText = m_search ? m_search->text() : QString();
    m_ticket = m_reads.next();
    // The default start matches the one the model's reset() stores, which appendPage() compares
    // with the page's offset.
    requestPage(m_pages->restart(), {});
}

void LookupDialog::requestPage(quint64 generation, const LookupPageStart& start) {
    auto page = std::make_shared<LookupCandidatePage>();
    // The read captures copies and shared pointers, not the dialog, so it can outlive it.
    LookupFieldHost::RepoRead read = [input = m_inputs.filter, conditions = m_conditions,
                                      labelPath = m_inputs.labelPath, search = m_searchText, start,
                                      page](EntityRepo& repo) {
        // The conditions are built by the first read that gets here and shared by later pages and
        // searches. The outer optional says whether they were built, the inner one whether there
        // are any. If building throws, the outer one stays empty and the next read tries again.
        if (!conditions->has_value()) *conditions = LookupCandidateFilter(repo, input).buildFilterForLookupAsync();
        const QList<LookupCondition> none;
        *page = LookupReads::page(repo, input.target.entityKey, labelPath, (*conditions)->value_or(none), search,
                                  LookupCandidateModel::kPageSize, start);
    };
    LookupCandidatePages::load(m_pages, m_host, std::move(read), m_ticket, generation, start, std::move(page));
}

void LookupDialog::choose(int row) {
    if (row < 0 || row >= model()->rowCount()) return;
    // Stored before accept(), which emits its signals at once.
    m_chosen = model()->candidate(row).id;
    accept();
}

void LookupDialog::create() {
    if (!m_inputs.createCheck || !m_inputs.createCheck()) return;
    const LookupCandidateFilter::Input& input = m_inputs.filter;
    const SqlValue id = input.record.value(input.formEntity.primaryKey);
    // Host and target go into locals because the create flow continues after this dialog has
    // closed.
    LookupFieldHost* host = &m_host;
    const QString target = input.target.entityKey;
    reject();
    // Without a key there is no record to refer back to, so the new entity opens without an
    // origin; otherwise entity, field and id go along.
    if (id.isNull()) {
        host->showLookupToast(tr("Save the record first."));
        runCreate(host, target, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    runCreate(host, target, input.formEntity.entityKey, input.fieldName, id);
}

QCoro::Task<> LookupDialog::runCreate(LookupFieldHost* host, QString target, std::optional<QString> fromEntity,
                                      std::optional<QString> fromField, std::optional<SqlValue> fromId) {
    // create() drops the returned task, so an exception has to be caught and shown here or it
    // would reach nobody. Only the arguments are used, no member of the dialog, which may be
    // deleted during the await.
    try {
        QCoro::Task<> task = host->openEntityForCreate(std::move(target), std::move(fromEntity), std::move(fromField),
                                                       std::move(fromId));
        co_await std::move(task);
    } catch (const std::exception& error) {
        host->showLookupToast(QString::fromUtf8(error.what()));
    }
}
