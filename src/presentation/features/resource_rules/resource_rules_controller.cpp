/*
 * Keeps the rules, the registry and the selection, and runs the changes the user asks for. A new
 * or edited rule or resource goes from a dialog to a draft, through write() to the store, and then
 * into reload(), which reads the rules again and emits changed(). A successful reload also looks
 * for missing booking indexes and starts their build. The controller can be destroyed while a
 * dialog, a build or a diagnostics run is awaited, so the coroutines that wait hold a QPointer to
 * it and check it before touching members again.
 */
#include "presentation/features/resource_rules/resource_rules_controller.h"

#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/db/index_builder.h"
#include "application/resource_booking/resource_rules_store.h"
#include "data/sqlite/error_text.h"

#include <QPointer>
#include <QUrl>

ResourceRulesController::ResourceRulesController(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {}

ResourceRulesController::~ResourceRulesController() = default;

// The pointer leads into m_rules and is good until the next reload() replaces the list.
const ResourceRuleMeta* ResourceRulesController::selectedRule() const {
    if (!m_selectedRuleId) return nullptr;
    for (const ResourceRuleMeta& rule : m_rules) {
        if (rule.id == *m_selectedRuleId) return &rule;
    }
    return nullptr;
}

void ResourceRulesController::select(qint64 ruleId) {
    if (m_selectedRuleId == ruleId) return;
    m_selectedRuleId = ruleId;
    emit changed();
}

std::shared_ptr<const DbSession> ResourceRulesController::session() const {
    return m_env.sessions ? m_env.sessions->value() : nullptr;
}

// With a session, changed() is emitted twice, for the loading state and for the outcome. If load()
// throws, the earlier registry and rules stay and m_error is set, since they are replaced only
// after it has returned.
void ResourceRulesController::reload() {
    const std::shared_ptr<const DbSession> current = session();
    if (!current) {
        m_loading = false;
        m_error = tr("The database is not open.");
        // Empty and not null, because other methods dereference m_registry without a check.
        m_registry = std::make_shared<const MetaRegistry>();
        m_rules.clear();
        m_selectedRuleId.reset();
        emit changed();
        return;
    }
    m_loading = true;
    m_error.reset();
    emit changed();
    try {
        ResourceRulesStore::Loaded loaded = ResourceRulesStore(current).load();
        m_registry = std::move(loaded.registry);
        m_rules = std::move(loaded.rules);
        // Keeps the selection if its rule is still there, else takes the first. With rules 4, 7
        // and 9 and 7 selected, deleting 7 selects 4.
        if (!selectedRule()) {
            if (m_rules.isEmpty())
                m_selectedRuleId.reset();
            else
                m_selectedRuleId = m_rules.first().id;
        }
    } catch (...) {
        m_error = errorText(std::current_exception());
    }
    m_loading = false;
    // The page shows the rules and, from the same redraw on, the build.
    if (!m_error) ensureIndexes(current);
    emit changed();
}

void ResourceRulesController::ensureIndexes(const std::shared_ptr<const DbSession>& current) {
    QStringList statements;
    try {
        statements = ResourceRulesStore(current).missingBookingIndexes(*m_registry);
    } catch (...) {
        // Shown as a message and not put in m_error, so the loaded rules are not marked as failed.
        if (m_env.dialogs)
            m_env.dialogs->showMessage(tr("The booking indexes could not be built: ") +
                                       errorText(std::current_exception()));
        return;
    }
    if (statements.isEmpty()) return;
    // Counted before the call, because the coroutine runs at once up to its first suspension and
    // could already count down.
    ++m_indexBuilds;
    awaitIndexBuild(current, std::move(statements));
}

// Works from its own copies of the session and the statements, so the build and the clean-up after
// it do not need the controller. A cancelled build leaves failure empty and built false, and goes
// straight on to the count-down.
QCoro::Task<> ResourceRulesController::awaitIndexBuild(std::shared_ptr<const DbSession> current,
                                                       QStringList statements) {
    QPointer<ResourceRulesController> self(this);
    std::optional<QString> failure;
    bool built = false;
    try {
        co_await ResourceRulesStore(current).buildIndexes(statements);
        built = true;
    } catch (const IndexBuildCancelled&) {
        // The database is closing: nothing to report.
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A rule changed while the build ran may need none of them any more.
    if (built && current->db()) {
        try {
            ResourceRulesStore(current).dropUnneededIndexes(statements);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    // The page may have gone meanwhile; the build went on without it.
    if (!self) co_return;
    // Builds can overlap when reload() runs again. With two under way, the first to end leaves 1
    // and emits changed() alone; the second reaches 0 and emits indexesSettled() too.
    --m_indexBuilds;
    if (failure && m_env.dialogs) m_env.dialogs->showMessage(tr("The booking indexes could not be built: ") + *failure);
    emit changed();
    if (m_indexBuilds == 0) emit indexesSettled();
}

// Runs one change against the current session and reloads after it. False means no session or an
// exception; a reload that fails afterwards still gives true and is reported through m_error.
bool ResourceRulesController::write(const std::function<void(const std::shared_ptr<const DbSession>&)>& body) {
    const std::shared_ptr<const DbSession> current = session();
    if (!current) return false;
    try {
        body(current);
    } catch (...) {
        if (m_env.dialogs)
            m_env.dialogs->showMessage(tr("Resource rule change failed: ") + errorText(std::current_exception()));
        return false;
    }
    reload();
    return true;
}

bool ResourceRulesController::hasTable(const QString& entityKey, const QString& refusal) {
    if (m_registry->contains(entityKey)) return true;
    if (m_env.dialogs) m_env.dialogs->showMessage(refusal);
    return false;
}

QCoro::Task<> ResourceRulesController::addRule() {
    if (!m_env.dialogs || !session()) co_return;
    QPointer<ResourceRulesController> self(this);
    const std::optional<RuleDraft> draft = co_await m_env.dialogs->rule(m_registry, std::nullopt);
    if (!self || !draft) co_return;
    std::optional<qint64> created;
    write([&](const std::shared_ptr<const DbSession>& db) {
        created = ResourceRulesStore(db).createRule(*draft);
        // The new rule is selected after the reload.
        m_selectedRuleId = created;
    });
}

// The rule is a copy, since a reload during the dialog can replace m_rules. The session may change
// meanwhile too, so write() fetches it afresh.
QCoro::Task<> ResourceRulesController::editRule(ResourceRuleMeta rule) {
    if (!m_env.dialogs || !session()) co_return;
    if (!hasTable(rule.entityKey, tr("The table of this rule no longer exists."))) co_return;
    QPointer<ResourceRulesController> self(this);
    const std::optional<RuleDraft> draft = co_await m_env.dialogs->rule(m_registry, rule);
    if (!self || !draft) co_return;
    write([&](const std::shared_ptr<const DbSession>& db) { ResourceRulesStore(db).updateRule(rule.id, *draft); });
}

QCoro::Task<> ResourceRulesController::deleteRule(ResourceRuleMeta rule) {
    if (!m_env.dialogs || !session()) co_return;
    QPointer<ResourceRulesController> self(this);
    const bool confirmed = co_await m_env.dialogs->confirmDeleteRule(rule);
    if (!self || !confirmed) co_return;
    write([&](const std::shared_ptr<const DbSession>& db) { ResourceRulesStore(db).deleteRule(rule.id); });
}

QCoro::Task<> ResourceRulesController::addItem(ResourceRuleMeta rule) {
    if (!m_env.dialogs || !session()) co_return;
    if (!hasTable(rule.entityKey, tr("The table of this rule no longer exists."))) co_return;
    QPointer<ResourceRulesController> self(this);
    const std::optional<ItemDraft> draft = co_await m_env.dialogs->item(m_registry, rule.entityKey, std::nullopt);
    if (!self || !draft) co_return;
    // The number of resources the rule has now puts the new one last.
    qint64 sortOrder = rule.items.size();
    // The rule passed in dates from before the dialog. If it had 2 resources then and a reload has
    // since found 3, the new one gets 3; a rule no longer listed keeps the old count.
    for (const ResourceRuleMeta& current : std::as_const(m_rules)) {
        if (current.id == rule.id) sortOrder = current.items.size();
    }
    write([&](const std::shared_ptr<const DbSession>& db) {
        ResourceRulesStore(db).createItem(rule.id, *draft, sortOrder);
    });
}

QCoro::Task<> ResourceRulesController::editItem(ResourceRuleMeta rule, ResourceRuleItemMeta item) {
    if (!m_env.dialogs || !session()) co_return;
    if (!hasTable(rule.entityKey, tr("The table of this rule no longer exists."))) co_return;
    if (!hasTable(item.resourceEntityKey, tr("The table of this resource no longer exists."))) co_return;
    QPointer<ResourceRulesController> self(this);
    const std::optional<ItemDraft> draft = co_await m_env.dialogs->item(m_registry, rule.entityKey, item);
    if (!self || !draft) co_return;
    item.ruleId = rule.id;
    write([&](const std::shared_ptr<const DbSession>& db) { ResourceRulesStore(db).updateItem(item, *draft); });
}

// Asks nothing and does not suspend: the write is done when the call returns.
QCoro::Task<> ResourceRulesController::deleteItem(ResourceRuleItemMeta item) {
    write([&](const std::shared_ptr<const DbSession>& db) { ResourceRulesStore(db).deleteItem(item.id); });
    co_return;
}

// m_diagnosticsOpen spans the whole flow, from the period dialog to the close of the result, and
// turns away a second start; m_diagnosticsRunning covers the run alone. An early exit with the
// controller still there has to clear the first, or diagnostics could not be started again.
QCoro::Task<> ResourceRulesController::runDiagnostics() {
    if (m_diagnosticsOpen || !m_env.dialogs) co_return;
    const std::shared_ptr<const DbSession> current = session();
    if (!current) co_return;
    QPointer<ResourceRulesController> self(this);
    // Held here because m_env goes with the controller while a dialog may still be awaited.
    const std::shared_ptr<ResourceRulesDialogs> dialogs = m_env.dialogs;
    m_diagnosticsOpen = true;
    const std::optional<DiagnosticsPeriodDraft> period = co_await dialogs->diagnosticsPeriod();
    if (!self) co_return;
    if (!period) {
        m_diagnosticsOpen = false;
        co_return;
    }
    m_diagnosticsRunning = true;
    emit changed();
    // Copies from the start of the run, so that a reload meanwhile does not change what the lines
    // are built from.
    const std::shared_ptr<const MetaRegistry> registry = m_registry;
    const QList<ResourceRuleMeta> rules = m_rules;
    std::optional<ResourceBookingDiagnosticsResult> result;
    QString failure;
    try {
        result = co_await ResourceRulesStore(current).diagnose(period->period, registry);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The page went while the run was under way: its result is dropped.
    if (!self) co_return;
    m_diagnosticsRunning = false;
    emit changed();
    if (!result) {
        m_diagnosticsOpen = false;
        dialogs->showMessage(tr("Could not run diagnostics: ") + failure);
        co_return;
    }
    ResourceDiagnosticsView view;
    view.result = *result;
    view.periodLabel = period->label();
    const QString language = m_env.languageCode ? m_env.languageCode() : QStringLiteral("en");
    // Called in small steps while the dialog is shown, so it captures what it needs and does not
    // use the controller. mid() stops at the end of the list: with 25 violations, first 20 and
    // count 10 give the last 5.
    view.lines = [current, registry, rules, violations = result->violations, language](qsizetype first,
                                                                                       qsizetype count) {
        return ResourceRulesStore(current).violationLines(violations.mid(first, count), *registry, rules, language);
    };
    view.openRecord = [self](const ResourceBookingViolation& violation) {
        if (self) self->openDiagnosticRecord(violation);
    };
    co_await dialogs->diagnosticsResult(std::move(view));
    if (self) m_diagnosticsOpen = false;
}

void ResourceRulesController::openDiagnosticRecord(const ResourceBookingViolation& violation) {
    if (violation.recordId.isNull() || !m_env.navigate) return;
    // Encoding keeps a key or id with special characters inside its parameter: A&B becomes A%26B
    // and does not start a new one.
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    m_env.navigate(QStringLiteral("/entities?open_entity=") + encoded(violation.entityKey) +
                   QStringLiteral("&open_id=") + encoded(violation.recordId.toText()));
}
