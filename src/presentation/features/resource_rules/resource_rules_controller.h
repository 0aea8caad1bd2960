#pragma once

#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"
#include "presentation/features/resource_rules/resource_rules_dialogs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DbSessionProvider;
class DbSession;
struct ResourceBookingViolation;

// The state of the resource rules page (/builder/resource-rules): the
// tables of the open database, every resource rule with its resources, the
// selected rule, and the operations the page's controls start. The page
// draws from the getters and redraws on changed().
//
// The open database is read once per load, per write and per diagnostics
// run, never followed. A load reads the tables and the rules and shows them
// at once; it runs when the page is first shown and after every completed
// write. Then the booking window indexes the enabled rules lack are built
// on the database's index builder (its own connection and thread) while the
// page stays live; buildingIndexes() is true meanwhile, and a save check
// made before they exist only reads more rows. A failing write shows "Resource rule change failed: "
// and its error and keeps what the page shows (each write stores all or
// nothing). The diagnostics run reads on the worker connection; while it
// runs diagnosticsRunning() is true and a second run is refused; a result
// arriving after the controller has gone is dropped.
class ResourceRulesController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        DbSessionProvider* sessions = nullptr;
        std::shared_ptr<ResourceRulesDialogs> dialogs;
        std::function<void(const QString& location)> navigate;
        // "en" or "ru": the words of the diagnostics lines' values.
        std::function<QString()> languageCode;
    };

    explicit ResourceRulesController(Environment environment, QObject* parent = nullptr);
    ~ResourceRulesController() override;

    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const MetaRegistry& registry() const { return *m_registry; }
    const QList<ResourceRuleMeta>& rules() const { return m_rules; }
    const std::optional<qint64>& selectedRuleId() const { return m_selectedRuleId; }
    // The first rule with the selected id; null when there is none.
    const ResourceRuleMeta* selectedRule() const;
    bool diagnosticsRunning() const { return m_diagnosticsRunning; }
    // Booking window indexes are being built.
    bool buildingIndexes() const { return m_indexBuilds > 0; }
    bool canAddRule() const { return !m_registry->isEmpty(); }
    bool canRunDiagnostics() const { return !m_rules.isEmpty() && !m_diagnosticsRunning; }

    // Selects a rule without loading.
    void select(qint64 ruleId);

    // Reads tables and rules; the selection stays on its rule while that
    // exists, else moves to the first rule. Without a database, or when the
    // read fails, error() holds the text.
    void reload();
    // Writes, each after its dialog; nothing happens without a database.
    QCoro::Task<> addRule();
    QCoro::Task<> editRule(ResourceRuleMeta rule);
    QCoro::Task<> deleteRule(ResourceRuleMeta rule);
    QCoro::Task<> addItem(ResourceRuleMeta rule);
    QCoro::Task<> editItem(ResourceRuleMeta rule, ResourceRuleItemMeta item);
    QCoro::Task<> deleteItem(ResourceRuleItemMeta item);
    QCoro::Task<> runDiagnostics();
    // The record link of the entity browser for the violation's record;
    // nothing without a record id.
    void openDiagnosticRecord(const ResourceBookingViolation& violation);

signals:
    void changed();
    // The last running index build has ended (built, failed or cancelled).
    void indexesSettled();

private:
    std::shared_ptr<const DbSession> session() const;
    // Runs a write over the open database, then reloads; a failure shows
    // its message and changes nothing. False without a database.
    bool write(const std::function<void(const std::shared_ptr<const DbSession>&)>& body);
    // Shows the refusal and answers false when the registry lacks the
    // table a dialog needs.
    bool hasTable(const QString& entityKey, const QString& refusal);
    // Starts building the booking window indexes the rules lack; the
    // caller emits changed().
    void ensureIndexes(const std::shared_ptr<const DbSession>& current);
    QCoro::Task<> awaitIndexBuild(std::shared_ptr<const DbSession> current, QStringList statements);

    Environment m_env;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::shared_ptr<const MetaRegistry> m_registry = std::make_shared<const MetaRegistry>();
    QList<ResourceRuleMeta> m_rules;
    std::optional<qint64> m_selectedRuleId;
    bool m_diagnosticsRunning = false;
    int m_indexBuilds = 0;
    // From the period dialog to the result dialog's end.
    bool m_diagnosticsOpen = false;
};
