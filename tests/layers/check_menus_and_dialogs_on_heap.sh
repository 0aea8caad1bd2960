#!/usr/bin/env bash
# Fails when code under src/ makes a menu or a dialog on the stack. Shown in
# its own event loop, such an object is deleted twice when its parent goes
# meanwhile (a page replaced by the router, a window closed by a flow that
# goes on): once with the parent, once at the end of its scope. Menus and
# dialogs are made on the heap and run through ModalRun (choose, exec, ask).
set -euo pipefail
src="${1:?usage: check_menus_and_dialogs_on_heap.sh SRC_DIR}"
cd "$src"

found=$(grep -rnE '^[[:space:]]*(const[[:space:]]+)?(QMenu|QMessageBox|Q[A-Za-z]*Dialog|[A-Z][A-Za-z]*Dialog)[[:space:]]+[a-z_][A-Za-z0-9_]*[[:space:]]*[({;]' \
            --include='*.cpp' . | sed 's|^\./||' || true)
if [[ -n "$found" ]]; then
    echo "Menus and dialogs are made on the heap and run through ModalRun, never on the stack:" >&2
    echo "$found" >&2
    exit 1
fi
