# Sourced by the textual checks of this folder: the two ways a check proves
# on its own samples that it catches what it claims to, so that no check can
# pass by matching nothing.

# judge_each_sample EXPECT FINDER SAMPLES_DIR WHAT [GLOB]
# Runs FINDER (a function taking a folder and printing what it finds) on each
# sample file of SAMPLES_DIR (matching GLOB, every file by default), alone in
# a folder of its own. EXPECT "caught": FINDER must find something in each
# (forms the check must catch); "passed": nothing in any (forms it must let
# pass). Fails naming the first sample judged otherwise.
judge_each_sample() {
    local expect="$1" finder="$2" samples="$3" what="$4" glob="${5:-*}" sample tmp found
    for sample in "$samples"/$glob; do
        [[ -f "$sample" ]] || continue
        tmp=$(mktemp -d)
        cp "$sample" "$tmp/"
        found=$("$finder" "$tmp")
        rm -rf "$tmp"
        if [[ "$expect" == caught && -z "$found" ]]; then
            echo "the check misses $what in $(basename "$sample")" >&2
            return 1
        fi
        if [[ "$expect" == passed && -n "$found" ]]; then
            echo "the check reports $what in $(basename "$sample"): $found" >&2
            return 1
        fi
    done
}
each_sample_caught() { judge_each_sample caught "$@"; }
no_sample_caught() { judge_each_sample passed "$@"; }

# marked_lines_reported CHECK_SCRIPT SAMPLES_DIR MARK NOUN [CHECK_ARGS...]
# Runs CHECK_SCRIPT on SAMPLES_DIR (and CHECK_ARGS); it must fail (status 1)
# and report exactly the lines of the samples' .cpp files ending in MARK,
# each as FILE:LINE (files compared by their names alone).
marked_lines_reported() {
    local check="$1" samples="$2" mark="$3" noun="$4" output status reported expected
    shift 4
    set +e
    output=$(bash "$check" "$samples" "$@" 2>&1)
    status=$?
    set -e
    if [[ "$status" -ne 1 ]]; then
        echo "the check ended with $status on the samples, not 1:"; echo "$output"; return 1
    fi
    reported=$(echo "$output" | grep -oE '^[^:]+\.(cpp|h):[0-9]+' | sed 's|^.*/||' | sort)
    expected=$(cd "$samples" && grep -rnH "${mark}\$" --include='*.cpp' . | grep -oE '^[^:]+:[0-9]+' | sed 's|^.*/||' | sort)
    if [[ "$reported" != "$expected" ]]; then
        echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; return 1
    fi
    echo "the check reports each of the $(echo "$expected" | wc -l) $noun of the samples"
}
