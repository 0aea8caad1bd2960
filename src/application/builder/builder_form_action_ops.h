#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_form_action_row.h"
#include "application/builder/form_action_code.h"

#include <memory>
#include <optional>

class BuilderRepoMessages;
class SqliteConnection;

namespace builder {

class BuilderPageState;
class BuilderRepoHandle;
struct FormActionDialogInput;
class BuilderSqlCheck;

// The builder page's operations on form buttons. A button is a
// meta_form_action row and a meta_action row (event "update") under one
// action id; both and the metadata stamp are written as one unit of work,
// so that no button is ever stored without its steps. Without an open
// database, or without dialogs, nothing happens.
class BuilderFormActionOps {
public:
    explicit BuilderFormActionOps(BuilderPageState& state);

    void addFormAction(const EntityRow& table);
    // Opens the dialog from the stored steps of the button.
    void editFormAction(const EntityRow& table, const FormActionRow& button);
    void deleteFormAction(const EntityRow& table, const FormActionRow& button);

    // The check of a button at submit over the open database: the composed
    // UPDATE may write its target only, insert expressions and the repeat
    // count must be single values, the table must exist, and a constant
    // repeat count may not pass the engine's limit.
    static std::optional<FormActionRefusal> check(SqliteConnection& connection, const EntityRow& table,
                                                  const QList<EntityRow>& tables, const FormActionResult& result,
                                                  const std::shared_ptr<const BuilderRepoMessages>& messages);
    static std::optional<FormActionRefusal> check(const BuilderSqlCheck& sql, const EntityRow& table,
                                                  const QList<EntityRow>& tables, const FormActionResult& result);

private:
    std::optional<FormActionResult> ask(BuilderRepoHandle& handle, const EntityRow& table, FormActionForm prefill);
    // Writes both rows under the result's id and stamps, as one unit; a
    // button whose SQL the check refuses is not written at all.
    bool store(BuilderRepoHandle& handle, const EntityRow& table, const FormActionResult& result, qint64 sortOrder);

    BuilderPageState& m_state;
};

}  // namespace builder
