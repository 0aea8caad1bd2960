#!/usr/bin/env bash
# The JSON way-in check reports every bypass of json_way_in_samples (the
# lines marked "bypass") and nothing else there, so that it cannot pass by
# matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/json_way_in_samples/src"
set +e
output=$(bash "$here/check_json_way_in.sh" "$samples")
status=$?
set -e
if [ "$status" -ne 1 ]; then
  echo "the check ended with $status on the samples, not 1:"; echo "$output"; exit 1
fi
reported=$(echo "$output" | grep -oE '^[^:]+:[0-9]+' | sort)
expected=$(cd "$samples" && grep -rnH 'bypass$' --include='*.cpp' . | grep -oE '^[^:]+:[0-9]+' | sed 's|^\./||' | sort)
if [ "$reported" != "$expected" ]; then
  echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; exit 1
fi
echo "the check reports each of the $(echo "$expected" | wc -l) bypasses of the samples"
