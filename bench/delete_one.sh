#!/usr/bin/env bash
# Deleting one entry from a large archive, beside copying the archive: the
# kept entries are copied without decoding, so `d` should cost about a copy.
#
# Usage: bench/delete_one.sh DIR [--rounds N]
#
#   DIR   where the files and archives are made (some 400 MB); made at run
#         time, from /dev/urandom and a repeated text.
# The binary is $TESSARCA when set, else build/release/tessarca.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tessarca="${TESSARCA:-$root/build/release/tessarca}"
[[ $# -ge 1 ]] || { echo "usage: $0 DIR [--rounds N]" >&2; exit 2; }
dir="$1"
rounds=3
[[ ${2:-} == --rounds ]] && rounds="${3:?a count}"
[[ -x $tessarca ]] || { echo "no tessarca binary at $tessarca" >&2; exit 2; }

mkdir -p "$dir/files"
cd "$dir"
if [[ ! -f files/r9.bin ]]; then
  for i in 0 1 2 3 4 5 6 7 8 9; do head -c 20000000 /dev/urandom >"files/r$i.bin"; done
  yes 'the quick brown fox jumps over the lazy dog' | head -c 1000000 >files/small.txt
fi
rm -f big.tca
"$tessarca" a big.tca files/small.txt files/r*.bin >/dev/null

milliseconds() { date +%s%N | cut -c1-13; }
echo "archive: $(stat -c %s big.tca) bytes"
for ((r = 1; r <= rounds; ++r)); do
  cp big.tca work.tca
  sync
  start=$(milliseconds)
  "$tessarca" d work.tca small.txt >/dev/null
  deleted=$(milliseconds)
  cp big.tca copy.tca
  sync copy.tca
  copied=$(milliseconds)
  echo "round $r: d of one entry $((deleted - start)) ms, cp and sync of the archive $((copied - deleted)) ms"
  rm -f work.tca copy.tca
done
