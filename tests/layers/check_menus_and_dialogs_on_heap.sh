#!/usr/bin/env bash
# Fails when code under src/ makes a menu or a dialog on the stack, or runs
# one through a static convenience call (QMessageBox::warning,
# QInputDialog::getText, QFileDialog::getOpenFileName…). Shown in its own
# event loop, such an object is deleted twice when its parent goes meanwhile
# (a page replaced by the router, a window closed by a flow that goes on):
# once with the parent, once at the end of its scope; a static call makes
# one on the stack inside Qt. Menus and dialogs are made on the heap and run
# through ModalRun (choose, exec, ask). Each form has a sample in
# menus_and_dialogs_samples.
set -euo pipefail
src="${1:?usage: check_menus_and_dialogs_on_heap.sh SRC_DIR}"
cd "$src"

found=$( (grep -rnE '^[[:space:]]*(const[[:space:]]+)?(QMenu|QMessageBox|Q[A-Za-z]*Dialog|[A-Z][A-Za-z]*Dialog)[[:space:]]+[a-z_][A-Za-z0-9_]*[[:space:]]*[({;]' \
            --include='*.cpp' . || true
          grep -rnE '\b(QMessageBox|QInputDialog|QFileDialog|QColorDialog|QFontDialog|QErrorMessage)::(warning|critical|information|question|about|aboutQt|get[A-Z][A-Za-z]*)[[:space:]]*\(' \
            --include='*.cpp' --include='*.h' . || true) | sed 's|^\./||' | sort -u)
if [[ -n "$found" ]]; then
    echo "Menus and dialogs are made on the heap and run through ModalRun, never on the stack:" >&2
    echo "$found" >&2
    exit 1
fi
