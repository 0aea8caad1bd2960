#!/usr/bin/env bash
# The callback check reports every line of its samples marked "caught" and
# no other, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sample_checks.sh"
marked_lines_reported "$here/check_asserts_in_callbacks.sh" "$here/callback_assert_samples" caught "assertions"
