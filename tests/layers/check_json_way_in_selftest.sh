#!/usr/bin/env bash
# The JSON way-in check reports every bypass of json_way_in_samples (the
# lines marked "bypass") and nothing else there, so that it cannot pass by
# matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sample_checks.sh"
marked_lines_reported "$here/check_json_way_in.sh" "$here/json_way_in_samples/src" bypass "bypasses"
