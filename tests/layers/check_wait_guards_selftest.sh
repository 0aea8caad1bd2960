#!/usr/bin/env bash
# The wait check reports every line of wait_guard_samples marked "caught"
# and no other, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sample_checks.sh"
marked_lines_reported "$here/check_wait_guards.sh" "$here/wait_guard_samples" caught "short waits"
