#include "presentation/widgets/relations/attach_child_dialog.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_lookup_query.h"
#include "data/repositories/grid_text_filter.h"
#include "presentation/widgets/sized_dialog_body.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/lookup_field/lookup_candidate_pages.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

AttachChildDialog::AttachChildDialog(LookupFieldHost& host, AttachCandidates::Input input, QWidget* parent)
    : QDialog(parent),
      m_host(host),
      m_input(std::move(input)),
      m_displayColumns(RelationSearch::displayColumns(m_input.child, m_input.relation)),
      m_searchFields(RelationSearch::searchFields(m_input.child, m_displayColumns)),
      m_labels(std::make_shared<const AttachChildLabels>(m_input.child, m_displayColumns,
                                                         DisplayDateContext::current(), QLocale().bcp47Name())),
      m_conditions(std::make_shared<std::optional<QList<LookupCondition>>>()) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Select: ") + m_input.relation.name);

    auto* content = new QWidget;
    content->setMinimumSize(LookupCandidatePages::kDialogMinWidth, LookupCandidatePages::kDialogMinHeight);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_search = LookupCandidatePages::searchBox(QStringLiteral("attachChildSearch"), tr("Search..."),
                                               palette().color(QPalette::PlaceholderText));
    column->addWidget(m_search);
    column->addSpacing(12);
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(kSearchDelayMs);
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchDelay.start(); });
    connect(&m_searchDelay, &QTimer::timeout, this, [this] {
        if (!m_started || m_search->text() == m_searchText) return;
        startSearch();
    });

    m_pages = new LookupCandidatePages(QStringLiteral("attachChild"));
    m_pages->model()->setFetchPage([this](quint64 generation, int offset) { requestPage(generation, offset); });
    connect(m_pages, &LookupCandidatePages::rowClicked, this, &AttachChildDialog::choose);
    column->addWidget(m_pages, 1);

    // 520 by 420 where the window leaves room for it.
    auto* body = new SizedDialogBody(QSize(LookupCandidatePages::kDialogWidth, LookupCandidatePages::kDialogHeight),
                                     content);
    body->setObjectName(QStringLiteral("attachChildBody"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(
        new AdaptiveDialogContent(LookupCandidatePages::kDialogWidth, LookupCandidatePages::kDialogHeight, body), 1);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setObjectName(QStringLiteral("attachChildCancel"));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AttachChildDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_started) return;
    m_started = true;
    // Once the dialog has been drawn.
    QTimer::singleShot(0, this, [this] { startSearch(); });
}

QString AttachChildDialog::errorText() const { return m_pages->errorText(); }

bool AttachChildDialog::isLoading() const { return m_pages->isLoading(); }

QListView* AttachChildDialog::list() const { return m_pages->list(); }

LookupCandidateModel* AttachChildDialog::model() const { return m_pages->model(); }

void AttachChildDialog::startSearch() {
    m_searchText = m_search->text();
    m_ticket = m_reads.next();
    requestPage(m_pages->restart(), 0);
}

void AttachChildDialog::requestPage(quint64 generation, int offset) {
    auto page = std::make_shared<LookupCandidatePage>();
    const QString text = m_searchText.trimmed();
    LookupRowsRequest request;
    request.columns = RelationSearch::columnsRead(m_input.child, m_displayColumns, m_searchFields);
    request.labels = AttachChildLabels::lookupColumns(m_input.child, m_displayColumns);
    const bool numericLike = RelationSearch::_relationSearchIsNumericLike(text);
    if (!text.isEmpty()) {
        request.needle = GridTextFilter::fold(text);
        if (numericLike) request.numericNeedle = GridTextFilter::fold(RelationSearch::_relationSearchNormalizeNumeric(text));
        request.searchColumns = m_searchFields;
        request.searchLabels = AttachChildLabels::lookupColumns(m_input.child, m_searchFields);
        // Where only the label as shown can hold the text, the database asks
        // the rows' labels too, so that it keeps every row the test of the
        // page below keeps.
        if (m_labels->labelMayHoldMore(text, numericLike)) {
            request.rowTest = [labels = m_labels, searchFields = m_searchFields, text, numericLike,
                               key = m_input.child.primaryKey](const SqlRow& row) {
                const RelationSearch::Labels shown{{row.value(key).toText(), labels->labelOf(row)}};
                return !RelationSearch::_relationSearchPostFilterRows({row}, searchFields, text, numericLike, shown, key)
                            .isEmpty();
            };
        }
    }
    LookupFieldHost::RepoRead read = [input = m_input, conditions = m_conditions,
                                      labels = m_labels, searchFields = m_searchFields,
                                      request = std::move(request), text, numericLike, offset,
                                      idPrefix = tr("ID: "), page](EntityRepo& repo) mutable {
        if (!conditions->has_value()) *conditions = AttachCandidates(repo, input).conditions();
        request.conditions = **conditions;
        EntityRepoLookupQuery query(repo);
        const QString& key = input.child.primaryKey;
        int next = offset;
        // Pages the labels leave empty are passed over, so that a page
        // shown is never empty while rows follow.
        do {
            const LookupRowsPage rows = query.rowsPage(input.child.entityKey, request, LookupCandidateModel::kPageSize, next);
            next += static_cast<int>(rows.rows.size());
            page->more = rows.more;
            const QList<SqlRow> listed(rows.rows.begin(), rows.rows.end());
            const RelationSearch::Labels shown = labels->labelsFromColumns(listed);
            for (const SqlRow& row :
                 RelationSearch::_relationSearchPostFilterRows(listed, searchFields, text, numericLike, shown, key)) {
                const SqlValue& id = row.value(key);
                if (id.isNull()) continue;
                const QString label = shown.value(id.toText());
                const QString idText = idPrefix + id.toText();
                page->rows.append(LookupCandidate{id, label.isEmpty() ? idText : label + QLatin1Char('\n') + idText});
            }
        } while (page->rows.isEmpty() && page->more);
        page->nextOffset = next;
    };
    LookupCandidatePages::load(m_pages, m_host, std::move(read), m_ticket, generation, offset, std::move(page));
}

void AttachChildDialog::choose(int row) {
    if (row < 0 || row >= model()->rowCount()) return;
    m_chosen = model()->candidate(row).id;
    accept();
}
