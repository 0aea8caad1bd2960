#pragma once

class BuilderFieldsTab;
class BuilderRulesTab;

namespace builder {
class BuilderPageState;
}

// Answers the Rules tab's requests with the page's rule and action rule
// operations on the selected table, each queued after the request: the
// operation's reload replaces the entry that asked.
void wireRulesTab(BuilderRulesTab* tab, builder::BuilderPageState* state);

// Answers the Fields tab's "edit button" and "delete button" with the page's
// form-button operations on the selected table, queued in the same way.
void wireFormButtons(BuilderFieldsTab* tab, builder::BuilderPageState* state);
