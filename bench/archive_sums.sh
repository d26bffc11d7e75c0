#!/usr/bin/env bash
# Prints the SHA-256 of the archive that Tessarca writes for every item of
# the benchmark corpus under several switch sets, one line each, so that two
# builds can be compared: a change that must keep archives byte-identical
# keeps this output identical.
#
# Usage: bench/archive_sums.sh [--quick] DIR [EXTRA_SWITCH ...]
#
#   DIR           where the corpus is built (by bench/corpus.sh, reused when
#                 it is there already) and the archives are written.
#   --quick       the quick corpus.
#   EXTRA_SWITCH  added to every `a` run (for example -p for plain entries).
#
# The binary is $TESSARCA when set, else build/release/tessarca.
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=()
if [[ ${1:-} == --quick ]]; then
  quick=(--quick)
  shift
fi
[[ $# -ge 1 ]] || { echo "usage: $0 [--quick] DIR [EXTRA_SWITCH ...]" >&2; exit 2; }
dir="$1"
shift
extra=("$@")

tessarca="${TESSARCA:-$root/build/release/tessarca}"
corpus="$("$root/bench/corpus.sh" "${quick[@]}" --corpus-only "$dir")"
work="$dir/sums"
rm -rf "$work"
mkdir -p "$work"

switch_sets=("" "-m1" "-m2" "-s" "-m1 -c7" "-m0 -c1" "-j1" "-s -m1")
cd "$corpus"
for item in *; do
  recurse=()
  [[ -d $item ]] && recurse=(-r)
  for switches in "${switch_sets[@]}"; do
    archive="$work/a.tca"
    rm -f "$archive"
    # shellcheck disable=SC2086
    "$tessarca" a "${recurse[@]}" $switches "${extra[@]}" "$archive" "$item" >/dev/null
    printf '%s  %-24s %s\n' "$(sha256sum <"$archive" | cut -d' ' -f1)" "$item" "${switches:-(default)}"
  done
done
rm -rf "$work"
