#!/usr/bin/env bash
# Fails when code under src/ reads a definition table of the open file (the
# metadata tables meta_*, calendar_view, calendar_source, calendar_resource,
# resource_rule, resource_rule_item) other than through StoredTextBound
# (src/data/repositories/stored_text_bound.*), the one place that refuses a
# stored text longer than its column allows before any reader or screen
# takes it. A statement whose SQL text selects from such a table must call
# StoredTextBound:: in the same statement; reads of ids and counts only
# (SELECT 1, SELECT id, SELECT COUNT(...)) read no text and pass. A
# statement that writes such a table (rawInsert or rawUpdate of an INSERT
# INTO or UPDATE naming it) must go through StoredTextBound:: as well, which
# refuses a text its readers would refuse; a write whose table name is put
# into the SQL text at run time is not seen here. Each offending statement
# is printed as FILE:LINE: TEXT (the line naming the table).
#
# Not checked: the cloud and template work (application/cloud/,
# application/templates/), which copies the definitions whole into dumps and
# packages or compares their keys and builds no screen from them.
#
# The second argument is a folder of samples: each *.cpp directly in it must
# be reported, each under ok/ must pass.
set -euo pipefail
src="${1:?usage: check_stored_text_bounds.sh SRC_DIR [SAMPLES_DIR]}"
samples="${2:-}"

unbounded() {
    (cd "$1" && find . -type f \( -name '*.cpp' -o -name '*.h' \) \
        ! -path './data/repositories/stored_text_bound.*' \
        ! -path './application/cloud/*' ! -path './application/templates/*' | sort |
        xargs -r awk '
        function finish() {
            if (writing && stmt ~ /raw(Insert|Update)[[:space:]]*\(/ && stmt !~ /StoredTextBound::/) print writeWhere
            writing = 0
            if (pending && stmt !~ /StoredTextBound::/ &&
                stmt !~ /SELECT[[:space:]]+(DISTINCT[[:space:]]+)?(1|id|COUNT\([^)]*\))[[:space:]]+FROM/ &&
                stmt !~ /raw(Delete|Update|Insert)[[:space:]]*\(/)
                print where
            pending = 0; stmt = ""
        }
        FNR == 1 { pending = 0; writing = 0; stmt = "" }
        {
            line = $0
            trimmed = line; sub(/^[[:space:]]+/, "", trimmed); sub(/[[:space:]]+$/, "", trimmed)
            if (trimmed ~ /^\/\//) next
            stmt = stmt " " trimmed
            if (!pending && stmt ~ /SELECT/ &&
                line ~ /FROM[[:space:]\\"]*(meta_[a-z_]+|calendar_(view|source|resource)|resource_rule(_item)?)([^a-z_]|$)/) {
                pending = 1
                where = FILENAME ":" FNR ": " trimmed
                sub(/^\.\//, "", where)
            }
            if (!writing &&
                line ~ /(INSERT([[:space:]]+OR[[:space:]]+[A-Z]+)?[[:space:]]+INTO|UPDATE)[[:space:]\\"]*(meta_[a-z_]+|calendar_(view|source|resource)|resource_rule(_item)?)([^a-z_]|$)/) {
                writing = 1
                writeWhere = FILENAME ":" FNR ": " trimmed
                sub(/^\.\//, "", writeWhere)
            }
            if (trimmed ~ /[;{}]$/) finish()
        }' || true)
}

found=$(unbounded "$src")
if [[ -n "$found" ]]; then
    echo "$found"
    echo "definition tables are read and written only through StoredTextBound (data/repositories/stored_text_bound.h)"
    exit 1
fi

if [[ -n "$samples" ]]; then
    source "$(dirname "$0")/sample_checks.sh"
    each_sample_caught unbounded "$samples" "the unbounded read" "*.cpp"
    no_sample_caught unbounded "$samples/ok" "the bounded read" "*.cpp"
fi
echo "every read and write of a definition table goes through StoredTextBound"
