#!/usr/bin/env bash
# Fails when code under src/ reads JSON other than through BoundedJson
# (src/core/utils/bounded_json.*), the one way in that refuses a text nested
# too deep before any parser builds a tree of it:
# - a parser entry of nlohmann (parse, accept, sax_parse, the binary
#   readers) called on nlohmann's types or on any alias of them;
# - nlohmann's parser internals, its stream operator or its _json literals;
# - Qt's JSON and CBOR readers.
# Each offending line is printed as FILE:LINE: TEXT.
set -euo pipefail
src="${1:?usage: check_json_way_in.sh SRC_DIR}"
cd "$src"

files=$(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) ! -path './core/utils/bounded_json.*' | sort)
[ -n "$files" ] || { echo "no sources under $src"; exit 2; }

# The names that stand for a JSON type of nlohmann: its own, then every
# alias declared anywhere (using X = …; typedef … X;), followed through
# aliases of aliases (using Json = MetaJson::Json).
aliases=$(echo "$files" | xargs cat | awk '
  {
    line = $0
    if (match(line, /using[ \t]+[A-Za-z_][A-Za-z_0-9]*[ \t]*=[ \t]*[^;]+;/)) {
      decl = substr(line, RSTART, RLENGTH)
      name = decl; sub(/^using[ \t]+/, "", name); sub(/[ \t]*=.*/, "", name)
      rhs = decl; sub(/^[^=]*=[ \t]*/, "", rhs); sub(/;$/, "", rhs)
      pairs[++n] = name "\t" rhs
    } else if (match(line, /typedef[ \t]+[^;]+[ \t]+[A-Za-z_][A-Za-z_0-9]*;/)) {
      decl = substr(line, RSTART, RLENGTH); sub(/;$/, "", decl)
      name = decl; sub(/.*[ \t]/, "", name)
      rhs = decl; sub(/^typedef[ \t]+/, "", rhs); sub(/[ \t]+[A-Za-z_0-9]+$/, "", rhs)
      pairs[++n] = name "\t" rhs
    }
  }
  END {
    json["json"] = 1; json["ordered_json"] = 1; json["basic_json"] = 1
    do {
      grew = 0
      for (i = 1; i <= n; i++) {
        split(pairs[i], p, "\t")
        if (p[1] in json) continue
        rhs = p[2]; sub(/<.*/, "", rhs)
        last = rhs; sub(/.*::/, "", last)
        if (rhs ~ /nlohmann::/ && last in json || (last in json && rhs != last) || rhs in json) {
          json[p[1]] = 1; grew = 1
        }
      }
    } while (grew)
    for (name in json) print name
  }' | sort -u | paste -sd'|')

entries='parse|accept|sax_parse|from_cbor|from_msgpack|from_ubjson|from_bjdata|from_bson'
pattern="(^|[^A-Za-z_0-9])(($aliases)(<[^>]*>)?|decltype\\([^)]*\\))[ \t]*::[ \t]*($entries)[ \t]*\\("
pattern="$pattern|nlohmann::detail::(parser|json_sax_dom|binary_reader|input_adapter)"
pattern="$pattern|operator[ \t]*>>[^=]*json|\"[^\"]*\"_json([^A-Za-z_0-9]|$)|QJsonDocument::fromJson|QCborValue::fromCbor|QCborStreamReader"

found=$(echo "$files" | xargs grep -nHE "$pattern" || true)
if [ -n "$found" ]; then
  echo "$found" | sed 's|^\./||'
  echo "JSON is read only through BoundedJson (core/utils/bounded_json.h), which refuses deep texts first"
  exit 1
fi
echo "every JSON text goes through BoundedJson"
