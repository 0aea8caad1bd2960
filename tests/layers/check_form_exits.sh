#!/usr/bin/env bash
# Fails when code under src/ saves the record form's typed edits (awaits the
# form commit hook) on its own instead of through
# EntityBrowserController::mayLeaveForm: every way out of the form saves a
# stored record's edits and asks before a typed new record is dropped in
# that one step, so a new way out cannot save without asking. The bulk
# update saves the form before it writes and leaves nothing.
set -euo pipefail
src="${1:?usage: check_form_exits.sh SRC_DIR}"
cd "$src"

controller="presentation/features/entity_browser/entity_browser_controller.cpp"
bulk="presentation/features/bulk_update/bulk_update_dialog.cpp"
calls=$(grep -rnE 'co_await[^;]*commitPendingFormIfNeeded[[:space:]]*\(' --include='*.cpp' --include='*.h' . |
            sed 's|^\./||' || true)
others=$(printf '%s\n' "$calls" | grep -v -e "^${controller}:" -e "^${bulk}:" | grep -v '^$' || true)
if [[ -n "$others" ]]; then
    echo "The record form's edits are saved on a way out only through EntityBrowserController::mayLeaveForm:" >&2
    echo "$others" >&2
    exit 1
fi
# In the controller, the one call is the one in mayLeaveForm.
inside=$(awk '/^QCoro::Task<bool> EntityBrowserController::mayLeaveForm\(\)/ {f=1} f && /^}/ {f=0} f' "$controller" |
             grep -cE 'co_await[^;]*commitPendingFormIfNeeded[[:space:]]*\(' || true)
total=$(printf '%s\n' "$calls" | grep -c "^${controller}:" || true)
if [[ "$inside" != 1 || "$total" != 1 ]]; then
    echo "${controller} awaits the form commit hook ${total} time(s), ${inside} of them in mayLeaveForm; only there is allowed." >&2
    exit 1
fi
