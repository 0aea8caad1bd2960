#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a higher layer.
# The layers, lowest first; a file may include its own layer and those below.
set -euo pipefail
src="${1:?usage: check_layer_order.sh SRC_DIR}"
layers=(core domain data application presentation app main runner)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

bad=0
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  own="$(rank "${rel%%/*}")"
  [ "$own" -ge 0 ] || continue
  while IFS= read -r line; do
    inc="${line#*\"}"; inc="${inc%%\"*}"
    target="$(rank "${inc%%/*}")"
    if [ "$target" -gt "$own" ]; then
      echo "$rel includes $inc (${inc%%/*} is above ${rel%%/*})"
      bad=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0)

if [ "$bad" -ne 0 ]; then
  echo "layer order: core < domain < data < application < presentation < app < main < runner"
  exit 1
fi
echo "layer order holds"
