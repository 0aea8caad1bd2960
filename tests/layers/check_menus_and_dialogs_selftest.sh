#!/usr/bin/env bash
# The menus-and-dialogs check reports every line of its samples marked
# "caught" and no other, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sample_checks.sh"
marked_lines_reported "$here/check_menus_and_dialogs_on_heap.sh" "$here/menus_and_dialogs_samples" caught "menus and dialogs"
