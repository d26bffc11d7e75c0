#!/usr/bin/env bash
# What a small file costs: trees of 2,000 files of 1 B, 100 B, 1 KiB and
# 10 KiB, each added (`tessarca a -j1`) and extracted (`tessarca x -j1`) on
# one thread, beside `tar -c` and `tar -x` of the same tree in the same run,
# in microseconds per file.
#
# Usage: bench/small_files.sh [--rounds N] [--files N] DIR
#
#   DIR          where the trees are built (at run time, reused when DIR
#                holds them already) and where the archives and the
#                extracted trees are written. Its file system is timed too:
#                a directory on tmpfs (/dev/shm) leaves out the disk.
#   --rounds N   passes (default 5); per row the fastest of them is shown.
#   --files N    files per tree (default 2000).
#
# The binary is $TESSARCA when set, else build/release/tessarca (built
# through scripts/tessarca when missing).
#
# The files are text: words drawn from a small list by a fixed seed, each
# file its own, spread over directories of 100 files (tree/dNN/fNNNN.txt).
# Within a pass the four commands of a size run one after the other (a, tar
# -c, x, tar -x), so both tools see the same load; whole passes, repeated,
# spread each row's runs over the run's length. Every extraction is
# compared with its tree (diff -r), outside the time. Both archives start
# anew each time. Shown per size: microseconds per file for each command,
# Tessarca's time over tar's, and the archive's and the tar's bytes per file.
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=5
files=2000
while [[ $# -gt 1 ]]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a count}; shift 2 ;;
    --files) files=${2:?--files needs a count}; shift 2 ;;
    *) break ;;
  esac
done
[[ $# -eq 1 && $1 != -* ]] || { echo "usage: $0 [--rounds N] [--files N] DIR" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ && $files =~ ^[1-9][0-9]*$ ]] || { echo "counts are whole numbers of 1 or more" >&2; exit 2; }
mkdir -p "$1"
dir="$(cd "$1" && pwd)"

tessarca="${TESSARCA:-$root/build/release/tessarca}"
if [[ ! -x $tessarca && -z ${TESSARCA:-} ]]; then
  echo "building $tessarca" >&2
  "$root/scripts/tessarca" >/dev/null 2>&1 || true
fi
[[ -x $tessarca ]] || { echo "no tessarca binary at $tessarca" >&2; exit 1; }

sizes=(1 100 1024 10240)
label() {
  case $1 in
    1) echo "1 B" ;; 100) echo "100 B" ;; 1024) echo "1 KiB" ;; 10240) echo "10 KiB" ;; *) echo "$1 B" ;;
  esac
}

# build_tree SIZE: DIR/SIZE/tree, FILES files of SIZE bytes each.
build_tree() {
  local size=$1 base="$dir/$1"
  [[ -f $base/.complete ]] && return
  rm -rf "$base"
  mkdir -p "$base/tree"
  perl -e '
    my ($base, $count, $size) = @ARGV;
    my @words = qw(the of and to in is that for it as with was on be by this are or from at
      which not have an but all they one their has been its more were can other new file data
      block window match length code table entry tree header stream byte bits value order);
    my $state = 12345;
    sub next_random { $state = ($state * 1103515245 + 12345) % 2147483648; return $state >> 8; }
    for my $i (0 .. $count - 1) {
      my $sub = sprintf("%s/tree/d%02d", $base, int($i / 100));
      mkdir $sub unless -d $sub;
      my $text = "";
      while (length($text) < $size) {
        $text .= $words[next_random() % @words] . ((next_random() % 12) ? " " : "\n");
      }
      open(my $out, ">", sprintf("%s/f%04d.txt", $sub, $i)) or die "$sub: $!";
      print $out substr($text, 0, $size);
      close($out);
    }' "$base" "$files" "$size"
  touch "$base/.complete"
}
for size in "${sizes[@]}"; do build_tree "$size"; done

declare -A best
# timed KEY COMMAND...: runs the command, keeps the smaller time for KEY.
timed() {
  local key=$1 start end t
  shift
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true  # x ends with 1 also when it succeeds; the comparison decides
  end=$EPOCHREALTIME
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  if [[ -z ${best[$key]:-} ]] || awk -v a="$t" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then best[$key]=$t; fi
}

for ((round = 1; round <= rounds; ++round)); do
  echo "pass $round of $rounds" >&2
  for size in "${sizes[@]}"; do
    base="$dir/$size"
    rm -f "$base/a.tca" "$base/a.tar"
    rm -rf "$base/out-a" "$base/out-t"
    mkdir -p "$base/out-a" "$base/out-t"
    # a stores the paths it is given: tree/dNN/fNNNN.txt.
    pushd "$base" >/dev/null
    timed "$size|a" "$tessarca" a -r -j1 a.tca tree
    popd >/dev/null
    timed "$size|tar c" tar -cf "$base/a.tar" -C "$base" tree
    timed "$size|x" "$tessarca" x -j1 "$base/a.tca" "$base/out-a/*"
    timed "$size|tar x" tar -xf "$base/a.tar" -C "$base/out-t"
    diff -r -q "$base/tree" "$base/out-a/tree" >/dev/null || { echo "$(label "$size"): x did not give the tree back" >&2; exit 1; }
    diff -r -q "$base/tree" "$base/out-t/tree" >/dev/null || { echo "$(label "$size"): tar -x did not give the tree back" >&2; exit 1; }
    best["$size|a bytes"]=$(stat -c %s "$base/a.tca")
    best["$size|tar bytes"]=$(stat -c %s "$base/a.tar")
  done
done
for size in "${sizes[@]}"; do rm -rf "$dir/$size/out-a" "$dir/$size/out-t" "$dir/$size/a.tca" "$dir/$size/a.tar"; done

printf 'Small files: trees of %d files, one thread; microseconds per file, the best of %d passes\n\n' "$files" "$rounds"
printf '%-8s %10s %10s %10s %10s %8s %8s %12s %12s\n' size "a -j1" "tar -c" "x -j1" "tar -x" "a/tar" "x/tar" "archive B/f" "tar B/f"
for size in "${sizes[@]}"; do
  awk -v n="$files" -v label="$(label "$size")" -v a="${best[$size|a]}" -v c="${best[$size|tar c]}" \
    -v x="${best[$size|x]}" -v t="${best[$size|tar x]}" -v ab="${best[$size|a bytes]}" -v tb="${best[$size|tar bytes]}" \
    'BEGIN { printf "%-8s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f %12.1f %12.1f\n", label, a / n * 1e6, c / n * 1e6,
             x / n * 1e6, t / n * 1e6, a / c, x / t, ab / n, tb / n }'
done
