#pragma once

#include "application/builder/builder_field_edit_dialogs.h"
#include "application/builder/builder_page_state.h"

#include <functional>
#include <memory>
#include <optional>

namespace builder {

// Editing, saving and deleting one field of the builder page's selected
// table. A save is one unit of work: the rename, the definition, the lookup,
// the computed formula, the relation filters, the triggers and the version
// stamp commit together or not at all, and a failure lands in the page's
// error. UI thread only.
class BuilderFieldEditOps {
public:
    BuilderFieldEditOps(BuilderPageState& page, std::shared_ptr<BuilderFieldEditDialogs> dialogs,
                        std::function<void(const FieldRow&)> editLayoutItem = {});

    // Tabs and dividers go to the layout item editor.
    void editField(const FieldRow& field);
    void deleteField(const FieldRow& field);

    // What the dialog opens with; none without a database or a selection,
    // or when a read fails (then the page shows the error).
    std::optional<EditFieldInputs> loadInputs(BuilderRepoHandle& handle, const FieldRow& field);
    // The checks of "Save": every complete trigger resolves and its
    // statement may write its target column only; the computed formula and
    // the default formula are single read-only values.
    std::optional<FieldSaveRefusal> checkResult(BuilderRepoHandle& handle, const EditFieldInputs& inputs,
                                                const EditFieldResult& result);
    // Writes the result; true when it was written.
    bool save(BuilderRepoHandle& handle, const EditFieldInputs& inputs, const EditFieldResult& result);

private:
    TriggerTargetResolver resolver(BuilderRepo& repo, const QString& entityKey) const;

    BuilderPageState& m_page;
    std::shared_ptr<BuilderFieldEditDialogs> m_dialogs;
    std::function<void(const FieldRow&)> m_editLayoutItem;
};

}  // namespace builder
