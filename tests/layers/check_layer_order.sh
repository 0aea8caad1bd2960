#!/usr/bin/env bash
# Fails when an include under src/ points the wrong way:
# - a file includes a header of a higher floor;
# - inside presentation, utils includes widgets or features, or widgets
#   includes features;
# - a feature includes another feature (only the shell composes them);
# - presentation or app includes from data anything but the value types
#   listed below (the rest of data is reached through application).
set -euo pipefail
src="${1:?usage: check_layer_order.sh SRC_DIR}"
cd "$src"

# Value types of data that the screens may use directly; besides these, the
# message texts and enums of the repositories (data/repositories/*_messages.h).
data_values="
data/sqlite/sql_value.h
data/sqlite/sql_row.h
data/sqlite/sql_table.h
data/sqlite/error_text.h
data/sqlite/row_write_report.h
data/repositories/view_preset.h
data/repositories/preset_filter.h
data/repositories/grid_text_filter.h
data/repositories/label_keys.h
data/repositories/bulk_update_request.h
data/repositories/bulk_update_result.h
data/repositories/invalid_sql_expression_error.h
data/repositories/lookup_page.h
data/db/read_ticket.h
"

grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
    --include='*.h' --include='*.cpp' --include='*.h.in' . |
awk -v values="$data_values" '
BEGIN {
  n = split("core domain data application presentation app main runner", names, " ")
  for (i = 1; i <= n; i++) floor_rank[names[i]] = i
  n = split("utils widgets features", names, " ")
  for (i = 1; i <= n; i++) inner_rank[names[i]] = i
  n = split(values, names, "\n")
  for (i = 1; i <= n; i++) if (names[i] != "") allowed[names[i]] = 1
  bad = 0
}
{
  colon = index($0, ":")
  file = substr($0, 3, colon - 3)          # drop the leading "./"
  inc = substr($0, colon + 1)
  sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
  split(file, f, "/"); split(inc, t, "/")
  if (!(f[1] in floor_rank) || !(t[1] in floor_rank)) next
  if (floor_rank[t[1]] > floor_rank[f[1]]) {
    print file " includes " inc " (" t[1] " is above " f[1] ")"; bad = 1; next
  }
  if ((f[1] == "presentation" || f[1] == "app") && t[1] == "data" && !(inc in allowed) &&
      inc !~ /^data\/repositories\/[a-z_]+_messages\.h$/) {
    print file " includes " inc " (the screens reach data through application)"; bad = 1
  }
  if (f[1] == "presentation" && t[1] == "presentation") {
    if ((f[2] in inner_rank) && (t[2] in inner_rank) && inner_rank[t[2]] > inner_rank[f[2]]) {
      print file " includes " inc " (" t[2] " is above " f[2] ")"; bad = 1
    } else if (f[2] == "features" && t[2] == "features" && f[3] != t[3] && f[3] != "shell") {
      print file " includes " inc " (features meet only in the shell)"; bad = 1
    }
  }
}
END {
  if (bad) {
    print "layer order: core < domain < data < application < presentation < app < main < runner;"
    print "inside presentation: utils < widgets < features; features meet only in the shell"
    exit 1
  }
  print "layer order holds"
}'
