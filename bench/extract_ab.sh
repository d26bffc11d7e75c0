#!/usr/bin/env bash
# Extraction speed of two or more builds against xz -d, one thread, from
# memory: `tessarca x -j1` of each LZ file of the corpus (text.txt, the ELF,
# the DLL, include.tar) by every build in turn and `xz -d -T1` of the same
# file between them, in ROUNDS passes, the best time of each kept. On this
# shared machine single runs move by 5% and more; builds that take turns
# within one pass see the same load, so their ratios hold where the times
# alone do not.
#
# Usage: bench/extract_ab.sh [--rounds N] DIR LABEL=BINARY...
#
#   DIR           where the corpus is built (bench/corpus.sh --corpus-only,
#                 reused when it is there).
#   LABEL=BINARY  a name for the table and a tessarca binary; the first also
#                 writes the archives (default switches, -j1), which every
#                 build extracts.
#   --rounds N    passes (default 5).
#
# Archives, xz files (xz -9 -T1) and the extracted files live under
# /dev/shm, so that no disk is timed. Every extraction is compared with the
# original. Prints, per file, each build's MB/s (10^6 bytes of the original
# a second) and its speed over xz -d's (above 1 is faster than xz), then xz
# -d's MB/s.
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=5
if [[ ${1:-} == --rounds ]]; then
  rounds=${2:?--rounds needs a count}
  shift 2
fi
[[ $# -ge 2 ]] || { echo "usage: $0 [--rounds N] DIR LABEL=BINARY..." >&2; exit 2; }
dir=$1
shift
labels=()
binaries=()
for pair in "$@"; do
  labels+=("${pair%%=*}")
  binaries+=("${pair#*=}")
done
corpus="$(TESSARCA="${binaries[0]}" "$root/bench/corpus.sh" --corpus-only "$dir")"
files=(text.txt "$(cat "$corpus/.elf")")
[[ -f $corpus/.dll ]] && files+=("$(cat "$corpus/.dll")")
files+=(include.tar)

scratch="$(mktemp -d /dev/shm/tessarca-extract-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
for f in "${files[@]}"; do
  (cd "$corpus" && "${binaries[0]}" a -j1 "$scratch/$f.tca" "$f" >/dev/null)
  xz -9 -T1 -c "$corpus/$f" >"$scratch/$f.xz"
done

declare -A best
# keep KEY SECONDS: the smaller time of the two.
keep() {
  if [[ -z ${best[$1]:-} ]] || awk -v a="$2" -v b="${best[$1]}" 'BEGIN { exit !(a < b) }'; then best[$1]=$2; fi
}
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
for ((round = 0; round < rounds; ++round)); do
  for f in "${files[@]}"; do
    for k in "${!binaries[@]}"; do
      rm -rf "$scratch/out"
      mkdir "$scratch/out"
      start=$EPOCHREALTIME
      # x ends with 1 also when it succeeds; the comparison decides.
      "${binaries[$k]}" x -j1 "$scratch/$f.tca" "$scratch/out/*" >/dev/null 2>&1 || true
      end=$EPOCHREALTIME
      cmp -s "$corpus/$f" "$scratch/out/$f" || { echo "${labels[$k]}: $f did not extract to its original" >&2; exit 1; }
      keep "$f|${labels[$k]}" "$(elapsed "$start" "$end")"
      rm -rf "$scratch/out"
      mkdir "$scratch/out"
      start=$EPOCHREALTIME
      xz -d -T1 -c "$scratch/$f.xz" >"$scratch/out/$f"
      end=$EPOCHREALTIME
      keep "$f|xz" "$(elapsed "$start" "$end")"
    done
  done
done

printf '%-18s' file
for label in "${labels[@]}"; do printf '%12s %7s' "$label MB/s" "vs xz"; done
printf '%12s\n' "xz -d MB/s"
for f in "${files[@]}"; do
  size=$(stat -c %s "$corpus/$f")
  printf '%-18s' "$f"
  for label in "${labels[@]}"; do
    awk -v s="$size" -v t="${best[$f|$label]}" -v x="${best[$f|xz]}" 'BEGIN { printf "%12.1f %7.3f", s / t / 1e6, x / t }'
  done
  awk -v s="$size" -v x="${best[$f|xz]}" 'BEGIN { printf "%12.1f\n", s / x / 1e6 }'
done
