#!/usr/bin/env bash
# Builds a corpus from files already on a Debian machine and measures Tessarca
# on it beside gzip -9, bzip2 -9, xz -9, xz -9e and zstd -19, in one run, one
# job at a time.
#
# Usage: bench/corpus.sh [--quick] [--keep] [--rounds N] [DIR]
#
#   DIR      where the corpus and the scratch files go; it is kept (and a
#            corpus built there earlier in the same mode is reused). Without
#            DIR a temporary directory is used and removed at the end.
#   --quick  smaller inputs (a few MB each, a subset of /usr/include): a
#            minute or two instead of about ten.
#   --keep   keep the temporary directory.
#   --corpus-only
#            build the corpus (in DIR) and print its directory; measure nothing.
#   --rounds N
#            measure in N passes over the whole corpus and keep, per row, the
#            fastest times (and the largest peak RSS): on a machine shared
#            with other work a single run can be off by a third. The peers
#            compress in the first pass only (xz -9e alone takes minutes);
#            the later passes time their decompression of the same file.
#
# The binary is $TESSARCA when set, else build/release/tessarca (built through
# scripts/tessarca when missing).
#
# Corpus: text.txt (license and copyright texts), include.tar (a copy of
# /usr/include without its symbolic links, as one tar) and include/ (the same
# headers as a tree), the largest ELF file of at most 20 MiB under /usr/bin and
# /usr/lib, the largest 32-bit DLL of the MinGW runtime when one is installed,
# a photograph as photo.bmp, photo.ppm and photo.tga (the image file $PHOTO
# when set, else the largest JPEG of at least one megapixel under /usr/share,
# else a plasma fractal made by ImageMagick; PNGs are passed over, as on a
# Debian system they are icons and diagrams, whose flat colours say nothing
# about photographs), and recording.wav (speech from espeak-ng, else a tone
# from sox, else a tone made here).
#
# Tessarca runs with its default switches, -m1, -m2, -s, -j1 (the
# one-thread figures beside the default's, which uses the run's threads for a
# tree's workers and for the filter trial of one image or recording) and
# -s -j1 (a solid archive, on one thread). A tree has two peer rows besides:
# "tar + xz -9" and "tar + zstd -19", whose extraction is `xz -d -T1` (or
# `zstd -d`) of the packed tar of the same files into `tar -x`; they pack
# nothing of their own, the corpus's tar of the tree (include.tar) being
# that tar, and so take its packed file from the same pass. A block after
# the table sets extraction on one thread side by side, per file and for
# the tree: `x -j1` of the default archive and of the solid one against
# xz -d and zstd -d, in MB/s and as speed over theirs. The report ends with
# extraction in cycles (bench/decode_cycles from a
# benchmark build with TESSARCA_COUNT_BITS, made in build/bench-count): per
# file and for the tree, cycles per output byte and per coded bit on one
# thread from memory, with xz -d -T1 timed in the same run.
#
# Every command runs under /usr/bin/time -v for its peak RSS; wall time comes
# from the shell's microsecond clock. Every extraction is compared with the
# original bytes, and a mismatch fails the row. MB/s are 10^6 bytes of
# original data per second, in both directions; ratio is original bytes over
# compressed bytes (for Tessarca the whole archive, headers included).
#
# As root, missing tools (time, zstd, xz-utils, bzip2, imagemagick) are
# installed with apt-get; as an ordinary user the script names what is
# missing and does without it: no peer row for a missing compressor, no image
# rows without ImageMagick. MinGW (gcc-mingw-w64-i686), espeak-ng and sox are
# used only when present.
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=0
keep=0
corpus_only=0
rounds=1
dir=""
want_rounds=0
set_rounds() {
  [[ $1 =~ ^[1-9][0-9]*$ ]] || { echo "--rounds takes a count of 1 or more" >&2; exit 2; }
  rounds=$1
}
for argument in "$@"; do
  if ((want_rounds)); then
    set_rounds "$argument"
    want_rounds=0
    continue
  fi
  case "$argument" in
    --rounds) want_rounds=1 ;;
    --rounds=*) set_rounds "${argument#--rounds=}" ;;
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    --corpus-only) corpus_only=1 ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "unknown option: $argument" >&2
      exit 2
      ;;
    *) dir="$argument" ;;
  esac
done
((want_rounds)) && set_rounds ""  # --rounds without its count

if ((quick)); then
  mode=quick
  text_bytes=$((2 << 20))
  include_source=/usr/include/linux
  elf_max=$((4 << 20))
  dll_max=$((2 << 20))
  photo_size=640x480
  audio_seconds=20
else
  mode=full
  text_bytes=$((8 << 20))
  include_source=/usr/include
  elf_max=$((20 << 20))
  dll_max=$((32 << 20))
  photo_size=1600x1200
  audio_seconds=120
fi

note() { printf '%s\n' "$*" >&2; }

# --- tools -------------------------------------------------------------------

declare -A package_of=([/usr/bin/time]=time [zstd]=zstd [xz]=xz-utils [bzip2]=bzip2 [gzip]=gzip
  [convert]=imagemagick [tar]=tar [cmp]=diffutils [diff]=diffutils)
have() { [[ $1 == /* ]] && [[ -x $1 ]] || command -v "$1" >/dev/null 2>&1; }

missing=()
for tool in "${!package_of[@]}"; do
  have "$tool" || missing+=("${package_of[$tool]}")
done
# The build of the program needs xxHash's header.
[[ -f /usr/include/xxhash.h ]] || missing+=(libxxhash-dev)
# The decoding figures in cycles come from a benchmark build.
[[ -f /usr/include/benchmark/benchmark.h ]] || missing+=(libbenchmark-dev)
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  if [[ $(id -u) -eq 0 ]]; then
    "$root/scripts/install-packages" "${missing[@]}" >&2
  else
    note "missing packages: ${missing[*]} (install them as root with apt-get); going on without them"
  fi
fi
for tool in /usr/bin/time tar cmp diff; do
  have "$tool" || { note "$tool is needed"; exit 1; }
done

# ImageMagick's convert: the real one, proven by making a small image.
convert_tool=""
for candidate in /usr/bin/convert "$(command -v convert || true)"; do
  [[ -n $candidate && -x $candidate ]] || continue
  probe="$(mktemp --suffix=.ppm)"
  if "$candidate" -size 8x8 plasma:fractal "$probe" 2>/dev/null && [[ $(head -c 2 "$probe") == P6 ]]; then
    convert_tool="$candidate"
  fi
  rm -f "$probe"
  [[ -n $convert_tool ]] && break
done

tessarca="${TESSARCA:-$root/build/release/tessarca}"
if [[ ! -x $tessarca && -z ${TESSARCA:-} ]]; then
  note "building $tessarca"
  "$root/scripts/tessarca" >/dev/null 2>&1 || true
fi
[[ -x $tessarca ]] || { note "no tessarca binary at $tessarca"; exit 1; }

# --- directories ---------------------------------------------------------------

if [[ -n $dir ]]; then
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
else
  dir="$(mktemp -d)"
  ((keep)) || trap 'rm -rf "$dir"' EXIT
fi
corpus="$dir/corpus-$mode"
work="$dir/work"
rm -rf "$work"
mkdir -p "$work"
results="$work/results.tsv"
: >"$results"

# --- corpus --------------------------------------------------------------------

is_elf() { [[ $(head -c 4 "$1" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; }
is_mz() { [[ $(head -c 2 "$1") == MZ ]]; }

# The largest file under the directories (read as a list of "size path"
# lines on stdin, largest first) that passes the test.
first_passing() {
  local test=$1 size path
  while read -r size path; do
    if [[ -r $path ]] && "$test" "$path"; then
      printf '%s\n' "$path"
      cat >/dev/null  # the rest of the list, so that no writer dies of a closed pipe
      return 0
    fi
  done
  return 1
}

build_corpus() {
  rm -rf "$corpus"
  mkdir -p "$corpus"
  note "building the $mode corpus in $corpus"

  { find -L /usr/share/common-licenses -maxdepth 1 -type f -print0 2>/dev/null | sort -z
    find /usr/share/doc -name copyright -type f -print0 2>/dev/null | sort -z
  } | xargs -0 cat 2>/dev/null | head -c "$text_bytes" >"$corpus/text.txt" || true

  # The tree holds regular files only, so the tree and the tar carry the same
  # bytes whatever the collector does with links; an archive stores files,
  # not directories, so directories left empty go too.
  cp -R "$include_source" "$corpus/include" 2>/dev/null || true
  find "$corpus/include" ! -type f ! -type d -delete
  find "$corpus/include" -mindepth 1 -type d -empty -delete
  tar -cf "$corpus/include.tar" -C "$corpus" include

  local elf
  # Debug-info files are ELF too, but hold no code.
  if elf="$(find /usr/bin /usr/lib -xdev -path /usr/lib/debug -prune -o -type f -size -$((elf_max / 1024 + 1))k -size +4k -printf '%s %p\n' 2>/dev/null |
    sort -k1,1nr -k2 | first_passing is_elf)"; then
    cp "$elf" "$corpus/$(basename "$elf")"
    printf '%s\n' "$(basename "$elf")" >"$corpus/.elf"
    note "  ELF: $elf"
  else
    note "  no ELF file found under /usr/bin or /usr/lib"
  fi

  local dll
  if dll="$(find /usr/lib/gcc/i686-w64-mingw32 /usr/i686-w64-mingw32 -name '*.dll' -type f \
    -size -$((dll_max / 1024 + 1))k -printf '%s %p\n' 2>/dev/null | sort -k1,1nr -k2 | first_passing is_mz)"; then
    cp "$dll" "$corpus/$(basename "$dll")"
    printf '%s\n' "$(basename "$dll")" >"$corpus/.dll"
    note "  DLL: $dll"
  else
    note "  no MinGW runtime DLL installed (apt-get install gcc-mingw-w64-i686 adds them)"
  fi

  if [[ -n $convert_tool ]]; then
    local photo="${PHOTO:-}" candidate w h
    [[ -n $photo ]] || while read -r _ candidate; do
      read -r w h < <("$convert_tool" "$candidate[0]" -format '%w %h\n' info: 2>/dev/null | head -1) || continue
      if [[ -n ${w:-} && -n ${h:-} ]] && ((w * h >= 1000000)); then
        photo="$candidate"
        break
      fi
    done < <(find /usr/share -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -size +50k \
      -printf '%s %p\n' 2>/dev/null | sort -k1,1nr -k2)
    if [[ -n $photo ]]; then
      note "  photograph: $photo"
      "$convert_tool" "$photo[0]" -resize "$photo_size>" "$work/photo.png"
    else
      note "  no photograph under /usr/share: a plasma fractal stands in"
      # A light blur: the fractal's pixel-to-pixel noise is far stronger than a camera's.
      "$convert_tool" -seed 7 -size "$photo_size" plasma:fractal -blur 0x1 "$work/photo.png"
    fi
    "$convert_tool" "$work/photo.png" -alpha off -type TrueColor -depth 8 BMP3:"$corpus/photo.bmp"
    "$convert_tool" "$work/photo.png" -alpha off -type TrueColor -depth 8 "$corpus/photo.ppm"
    "$convert_tool" "$work/photo.png" -alpha off -type TrueColor -depth 8 -compress none "$corpus/photo.tga"
  else
    note "  no ImageMagick (apt-get install imagemagick): no image files"
  fi

  if have espeak-ng; then
    # About 175 words a minute.
    tr -s ' \n\t' ' ' <"$corpus/text.txt" | cut -d' ' -f1-$((audio_seconds * 175 / 60)) >"$work/speech.txt"
    espeak-ng -w "$corpus/recording.wav" -f "$work/speech.txt" 2>/dev/null
    note "  recording: espeak-ng speech"
  elif have sox; then
    sox -n -r 44100 -c 2 -b 16 "$corpus/recording.wav" synth "$audio_seconds" pluck 220 pluck 330 \
      tremolo 4 40 2>/dev/null
    note "  recording: sox tones"
  else
    # 44.1 kHz 16-bit stereo: two drifting tones with a little noise.
    perl -e '
      my ($seconds) = @ARGV; my $n = 44100 * $seconds; srand(7);
      binmode STDOUT;
      print "RIFF", pack("V", 36 + 4 * $n), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 44100, 176400, 4, 16),
            "data", pack("V", 4 * $n);
      for my $i (0 .. $n - 1) {
        my $t = $i / 44100;
        my $l = 9000 * sin(6.2831853 * (220 + 20 * sin($t)) * $t) + 300 * (rand() - 0.5);
        my $r = 7000 * sin(6.2831853 * (330 + 15 * sin(0.7 * $t)) * $t) + 300 * (rand() - 0.5);
        print pack("s<s<", $l, $r);
      }' "$audio_seconds" >"$corpus/recording.wav"
    note "  recording: synthesised tones"
  fi
  touch "$corpus/.complete"
}

[[ -f $corpus/.complete ]] || build_corpus
if ((corpus_only)); then
  printf '%s\n' "$corpus"
  exit 0
fi

# The items in table order: name, path below the corpus, kind.
items=()
add_item() {
  if [[ -e $corpus/$1 ]]; then items+=("$1"); fi
}
add_item text.txt
add_item include.tar
add_item include
[[ -f $corpus/.elf ]] && add_item "$(cat "$corpus/.elf")"
[[ -f $corpus/.dll ]] && add_item "$(cat "$corpus/.dll")"
add_item photo.bmp
add_item photo.ppm
add_item photo.tga
add_item recording.wav

item_bytes() {
  if [[ -d $corpus/$1 ]]; then
    find "$corpus/$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
  else
    stat -c %s "$corpus/$1"
  fi
}

# --- measuring -------------------------------------------------------------------

# measure OUTPUT COMMAND...: runs the command with stdout to OUTPUT; sets
# `status`, `wall` (seconds) and `rss` (KiB).
measure() {
  local output=$1 start end
  shift
  status=0
  start=$EPOCHREALTIME
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$output" 2>>"$work/stderr.log" || status=$?
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  rss=${rss:-0}
}

# One row per measurement and pass; the report takes, per row of the table,
# the fastest times and the largest peak RSS of all passes.
raw_results="$work/results-by-pass.tsv"
: >"$raw_results"
record() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$raw_results"; }

# Does `a` write an archive that `x` gives back? Until it does, the Tessarca
# rows are marked pending.
tessarca_ready=0
mkdir -p "$work/probe/in" "$work/probe/out"
head -c 5000 "$corpus/text.txt" >"$work/probe/in/probe.txt"
if (cd "$work/probe/in" && "$tessarca" a "$work/probe/probe.tca" probe.txt) >/dev/null 2>&1 &&
  [[ -s $work/probe/probe.tca ]]; then
  "$tessarca" x "$work/probe/probe.tca" "$work/probe/out/*" >/dev/null 2>&1 || true
  cmp -s "$work/probe/in/probe.txt" "$work/probe/out/probe.txt" && tessarca_ready=1
fi
((tessarca_ready)) || note "tessarca a/x do not round-trip yet: its rows are marked pending"

# Tessarca switch sets: label and switches.
# -j1 gives the one-thread figures beside the default (all threads: the
# workers of a tree, the filter trial's helpers for one image or recording).
tessarca_runs=("tessarca|" "tessarca -m1|-m1" "tessarca -m2|-m2" "tessarca -s|-s" "tessarca -j1|-j1"
  "tessarca -s -j1|-s -j1")
# Peers: label, compress command, decompress command.
peer_runs=("gzip -9|gzip -9 -c|gzip -d -c"
  "bzip2 -9|bzip2 -9 -c|bzip2 -d -c"
  "xz -9|xz -9 -T1 -c|xz -d -T1 -c"
  "xz -9e|xz -9e -T1 -c|xz -d -T1 -c"
  "zstd -19|zstd -19 -T1 -q -c|zstd -d -q -c")

run_tessarca() {
  local item=$1 label=$2 switches=$3 bytes=$4 kind=single
  local archive="$work/t.tca" out="$work/out" ctime crss xtime xrss size verdict=ok
  local -a flags=() words=()
  [[ -d $corpus/$item ]] && kind=tree && flags+=(-r)
  read -r -a words <<<"$switches"
  flags+=("${words[@]}")
  if ((!tessarca_ready)); then
    record "$item" "$kind" "$label" "$bytes" - - - - - pending
    return
  fi
  rm -rf "$archive" "$out"
  mkdir -p "$out"
  pushd "$corpus" >/dev/null
  measure /dev/null "$tessarca" a "${flags[@]}" "$archive" "$item"
  popd >/dev/null
  ctime=$wall crss=$rss
  if ((status != 0)) || [[ ! -s $archive ]]; then
    record "$item" "$kind" "$label" "$bytes" - "$ctime" - "$crss" - FAIL
    return
  fi
  size=$(stat -c %s "$archive")
  # x ends with 1 also when it succeeds; the comparison decides.
  local -a xflags=()
  local word
  for word in "${words[@]}"; do
    [[ $word == -j* ]] && xflags+=("$word")
  done
  measure /dev/null "$tessarca" x "${xflags[@]}" "$archive" "$out/*"
  xtime=$wall xrss=$rss
  if [[ $kind == tree ]]; then
    diff -r -q "$corpus/$item" "$out/$item" >/dev/null 2>&1 || verdict=FAIL
  else
    cmp -s "$corpus/$item" "$out/$item" || verdict=FAIL
  fi
  record "$item" "$kind" "$label" "$bytes" "$size" "$ctime" "$xtime" "$crss" "$xrss" "$verdict"
  rm -rf "$archive" "$out"
}

# The first pass compresses and keeps the packed file for the later passes,
# which time only its decompression.
packed_dir="$work/packed"
mkdir -p "$packed_dir"
run_peer() {
  local item=$1 label=$2 compress=$3 decompress=$4 bytes=$5 pass=$6
  local packed="$packed_dir/$item.${label// /_}" unpacked="$work/p.unpacked" ctime=- crss=- verdict=ok
  local -a c d
  read -r -a c <<<"$compress"
  read -r -a d <<<"$decompress"
  if ! have "${c[0]}"; then
    record "$item" single "$label" "$bytes" - - - - - missing
    return
  fi
  if ((pass == 1)); then
    measure "$packed" "${c[@]}" "$corpus/$item"
    ctime=$wall crss=$rss
    if ((status != 0)); then
      record "$item" single "$label" "$bytes" - "$ctime" - "$crss" - FAIL
      rm -f "$packed"
      return
    fi
  elif [[ ! -f $packed ]]; then
    return  # the first pass failed, and said so
  fi
  measure "$unpacked" "${d[@]}" "$packed"
  ((status == 0)) && cmp -s "$corpus/$item" "$unpacked" || verdict=FAIL
  record "$item" single "$label" "$bytes" "$(stat -c %s "$packed")" "$ctime" "$wall" "$crss" "$rss" "$verdict"
  rm -f "$unpacked"
}

# A tree's peers: the packed tar of the same files (the item NAME.tar, packed
# earlier in the same pass by the peer of that label) decompressed into
# tar -x, and the tree compared with the original.
tree_peer_runs=("tar + xz -9|xz -9|xz -d -T1 -c" "tar + zstd -19|zstd -19|zstd -d -q -c")
run_tree_peer() {
  local item=$1 label=$2 peer=$3 decompress=$4 bytes=$5
  local packed="$packed_dir/$item.tar.${peer// /_}" out="$work/tree-out" verdict=ok
  local -a d
  read -r -a d <<<"$decompress"
  if ! have "${d[0]}"; then
    record "$item" tree "$label" "$bytes" - - - - - missing
    return
  fi
  [[ -f $packed ]] || return  # no tar of the tree, or its peer failed and said so
  rm -rf "$out"
  mkdir -p "$out"
  # shellcheck disable=SC2016  # the inner shell expands its arguments
  measure /dev/null bash -c '"${@:3}" "$1" | tar -x -C "$2"' unpack "$packed" "$out" "${d[@]}"
  ((status == 0)) && diff -r -q "$corpus/$item" "$out/$item" >/dev/null 2>&1 || verdict=FAIL
  record "$item" tree "$label" "$bytes" "$(stat -c %s "$packed")" - "$wall" - "$rss" "$verdict"
  rm -rf "$out"
}

# Whole passes over the corpus rather than repeats of one command, so that a
# burst of load from elsewhere costs one pass of the rows it meets, not
# every round of them.
started=$EPOCHREALTIME
for ((pass = 1; pass <= rounds; ++pass)); do
  for item in "${items[@]}"; do
    bytes=$(item_bytes "$item")
    if ((rounds > 1)); then
      note "measuring $item ($bytes bytes), pass $pass of $rounds"
    else
      note "measuring $item ($bytes bytes)"
    fi
    for run in "${tessarca_runs[@]}"; do
      run_tessarca "$item" "${run%%|*}" "${run#*|}" "$bytes"
    done
    if [[ -d $corpus/$item ]]; then
      for run in "${tree_peer_runs[@]}"; do
        IFS='|' read -r label peer decompress <<<"$run"
        run_tree_peer "$item" "$label" "$peer" "$decompress" "$bytes"
      done
      continue
    fi
    for run in "${peer_runs[@]}"; do
      IFS='|' read -r label compress decompress <<<"$run"
      run_peer "$item" "$label" "$compress" "$decompress" "$bytes" "$pass"
    done
  done
done
finished=$EPOCHREALTIME
rm -rf "$packed_dir"

# Per row: the first pass's size, the fastest times and largest peak RSS of
# all passes, FAIL when any pass failed (or wrote an archive of another size:
# the same input and switches must give the same bytes).
awk -F'\t' -v OFS='\t' '
function less(a, b) { return b == "-" || (a != "-" && a + 0 < b + 0) }
function more(a, b) { return b == "-" || (a != "-" && a + 0 > b + 0) }
{
  key = $1 SUBSEP $3
  if (!(key in seen)) {
    seen[key] = 1; order[++n] = key
    item[key] = $1; kind[key] = $2; tool[key] = $3; orig[key] = $4; comp[key] = $5
    ct[key] = $6; xt[key] = $7; cr[key] = $8; xr[key] = $9; st[key] = $10
    next
  }
  if (less($6, ct[key])) ct[key] = $6
  if (less($7, xt[key])) xt[key] = $7
  if (more($8, cr[key])) cr[key] = $8
  if (more($9, xr[key])) xr[key] = $9
  if (comp[key] == "-") comp[key] = $5
  if ($10 != "ok" || $5 != comp[key]) st[key] = ($10 == "ok" ? "FAIL" : $10)
}
END {
  for (i = 1; i <= n; ++i) {
    k = order[i]
    print item[k], kind[k], tool[k], orig[k], comp[k], ct[k], xt[k], cr[k], xr[k], st[k]
  }
}' "$raw_results" >"$results"

# --- report ----------------------------------------------------------------------

awk -F'\t' -v mode="$mode" -v rounds="$rounds" -v seconds="$(awk -v a="$started" -v b="$finished" 'BEGIN { printf "%d", b - a }')" '
function mbs(bytes, t) { return (t == "-" || t <= 0) ? "-" : sprintf("%.1f", bytes / t / 1e6) }
function mib(k) { return k == "-" ? "-" : sprintf("%.1f", k / 1024) }
function shown(file, type) { return type == "tree" ? file "/" : file }
function over(theirs, ours) { return (theirs == "-" || ours == "-" || ours <= 0) ? "-" : sprintf("%.3f", theirs / ours) }
{
  item[NR] = $1; kind[NR] = $2; tool[NR] = $3; orig[NR] = $4; comp[NR] = $5
  ct[NR] = $6; xt[NR] = $7; cr[NR] = $8; xr[NR] = $9; st[NR] = $10
  key = $1 SUBSEP $3; row[key] = NR
}
END {
  printf "Corpus (%s), one job at a time; MB/s in 10^6 bytes of original data per second", mode
  if (rounds > 1) printf "; the best of %d passes (the peers compress in the first only)", rounds
  printf ".\n\n"
  printf "%-20s %-15s %8s %11s %11s %9s %9s  %s\n", "file", "tool/switches", "ratio", "comp MB/s", "extr MB/s", "RSS a MiB", "RSS x MiB", "check"
  for (i = 1; i <= NR; ++i) {
    ratio = (comp[i] == "-" || comp[i] == 0) ? "-" : sprintf("%.3f", orig[i] / comp[i])
    printf "%-20s %-15s %8s %11s %11s %9s %9s  %s\n", shown(item[i], kind[i]), tool[i], ratio, mbs(orig[i], ct[i]), mbs(orig[i], xt[i]), mib(cr[i]), mib(xr[i]), st[i]
  }

  # Extraction on one thread, side by side: x -j1 of the default and of the
  # solid archive against the peers, which decompress on one thread (xz -d
  # -T1, zstd -d; for a tree, into tar -x).
  printf "\nExtraction on one thread, side by side: MB/s, and speed over xz -d and zstd -d (above 1 is faster)\n\n"
  printf "%-20s %11s %11s %11s %11s %8s %8s %8s %8s\n", "file", "x -j1", "x -s -j1", "xz -d", "zstd -d", "j1/xz", "s/xz", "j1/zstd", "s/zstd"
  for (i = 1; i <= NR; ++i) {
    if (tool[i] != "tessarca") continue
    a = row[item[i], "tessarca -j1"]; b = row[item[i], "tessarca -s -j1"]
    p = kind[i] == "tree" ? "tar + " : ""
    x = row[item[i], p "xz -9"]; z = row[item[i], p "zstd -19"]
    ta = (a && st[a] == "ok") ? xt[a] : "-"; tb = (b && st[b] == "ok") ? xt[b] : "-"
    tx = (x && st[x] == "ok") ? xt[x] : "-"; tz = (z && st[z] == "ok") ? xt[z] : "-"
    printf "%-20s %11s %11s %11s %11s %8s %8s %8s %8s\n", shown(item[i], kind[i]), mbs(orig[i], ta), mbs(orig[i], tb), mbs(orig[i], tx), mbs(orig[i], tz), over(tx, ta), over(tx, tb), over(tz, ta), over(tz, tb)
  }

  print "\nTargets"
  # Compression speed over all single files against xz -9e.
  split("tessarca:10|tessarca -j1:10|tessarca -m1:5|tessarca -m2:2", speed_targets, "|")
  for (s = 1; (s in speed_targets); ++s) {
    split(speed_targets[s], part, ":")
    ours = 0; ours_t = 0; theirs = 0; theirs_t = 0; complete = 1
    for (i = 1; i <= NR; ++i) {
      if (kind[i] != "single" || tool[i] != part[1]) continue
      j = row[item[i], "xz -9e"]
      if (st[i] != "ok" || !j || st[j] != "ok") { complete = 0; continue }
      ours += orig[i]; ours_t += ct[i]; theirs += orig[j]; theirs_t += ct[j]
    }
    if (ours_t > 0 && theirs_t > 0 && complete) {
      f = (ours / ours_t) / (theirs / theirs_t)
      printf "  %-58s %7.2fx  (target >= %sx)  %s\n", "compression speed, " part[1] " / xz -9e, all single files", f, part[2], (f >= part[2] ? "met" : "MISSED")
    } else {
      printf "  %-58s %8s  (target >= %sx)\n", "compression speed, " part[1] " / xz -9e, all single files", "pending", part[2]
    }
  }
  # Images and audio at the default switches.
  for (i = 1; i <= NR; ++i) {
    if (tool[i] != "tessarca" || item[i] !~ /\.(bmp|ppm|tga|wav)$/) continue
    # Compression: photographs 40 MB/s, recordings 30; extraction 28 for both.
    goal = item[i] ~ /\.wav$/ ? 30 : 40
    if (st[i] != "ok") { printf "  %-58s %8s  (target >= %d / 28 MB/s)\n", item[i] ": compress / extract MB/s", st[i], goal; continue }
    c = orig[i] / ct[i] / 1e6; x = orig[i] / xt[i] / 1e6
    printf "  %-58s %5.1f / %5.1f  (target >= %d / 28)  %s\n", item[i] ": compress / extract MB/s", c, x, goal, ((c >= goal && x >= 28) ? "met" : "MISSED")
  }
  # Extraction against xz -d, file by file: the default switches and the
  # slowest of the four switch sets.
  for (i = 1; i <= NR; ++i) {
    if (tool[i] != "tessarca" || kind[i] != "single") continue
    j = row[item[i], "xz -9"]
    if (st[i] != "ok" || !j || st[j] != "ok") { printf "  %-58s %8s  (target >= 1x)\n", "extraction speed / xz -d, " item[i], "pending"; continue }
    f = xt[j] / xt[i]; worst = f; all = 1
    k1 = row[item[i], "tessarca -j1"]; one = (k1 && st[k1] == "ok") ? sprintf("%.2fx", xt[j] / xt[k1]) : "-"
    split("tessarca -m1|tessarca -m2|tessarca -s", others, "|")
    for (o = 1; (o in others); ++o) {
      k = row[item[i], others[o]]
      if (!k || st[k] != "ok") { all = 0; continue }
      g = xt[j] / xt[k]; if (g < worst) worst = g
    }
    printf "  %-58s %7.2fx  (-j1 %s; slowest switches %.2fx; target >= 1x)  %s\n", "extraction speed / xz -d, " item[i], f, one, worst, ((f >= 1 && worst >= 1 && all) ? "met" : "MISSED")
  }
  # Peak memory at the default switches, one file (one thread) at a time;
  # a tree is coded by one worker per core, each with its own buffers.
  a_peak = 0; x_peak = 0; any = 0
  for (i = 1; i <= NR; ++i) {
    if (tool[i] != "tessarca" || kind[i] != "single" || st[i] != "ok") continue
    any = 1; if (cr[i] > a_peak) a_peak = cr[i]; if (xr[i] > x_peak) x_peak = xr[i]
  }
  if (any) {
    printf "  %-58s %7.1f MiB  (target <= 45)  %s\n", "peak RSS adding, default switches", a_peak / 1024, (a_peak / 1024 <= 45 ? "met" : "MISSED")
    printf "  %-58s %7.1f MiB  (target <= 25)  %s\n", "peak RSS extracting, default switches", x_peak / 1024, (x_peak / 1024 <= 25 ? "met" : "MISSED")
  } else {
    printf "  %-58s %8s\n", "peak RSS, default switches", "pending"
  }
  t = row["include", "tessarca"]
  if (t && st[t] == "ok") printf "  %-58s %5.1f / %5.1f MiB  (all cores)\n", "peak RSS of the tree, adding / extracting", cr[t] / 1024, xr[t] / 1024
  # The tree against the tar of the same headers, on one thread and on all.
  r = row["include.tar", "tessarca -j1"]; o = row["include", "tessarca -j1"]
  if (o && r && st[o] == "ok" && st[r] == "ok") {
    f = (ct[o] / orig[o]) / (ct[r] / orig[r])
    g = (xt[o] / orig[o]) / (xt[r] / orig[r])
    printf "  %-58s %7.2fx  (extraction %.2fx; target <= 1.7x for both)  %s\n", "time per byte, include/ tree -j1 / include.tar, adding", f, g, ((f <= 1.7 && g <= 1.7) ? "met" : "MISSED")
  }
  r = row["include.tar", "tessarca"]
  if (t && r && st[t] == "ok" && st[r] == "ok") {
    f = (ct[t] / orig[t]) / (ct[r] / orig[r])
    g = (xt[t] / orig[t]) / (xt[r] / orig[r])
    printf "  %-58s %7.2fx  (target <= 2x; extraction %.2fx)  %s\n", "time per byte, include/ tree (all cores) / include.tar, adding", f, g, (f <= 2 ? "met" : "MISSED")
  } else {
    printf "  %-58s %8s  (target <= 2x)\n", "time per byte, include/ tree / include.tar, adding", "pending"
  }
  printf "\nMeasured in %d s.\n", seconds
}' "$results"

# --- extraction in cycles ----------------------------------------------------------

# decode_cycles from a benchmark build that counts the decoder's bits: each
# file coded once in memory, then decoded on one thread, best of three, with
# xz -d -T1 of the same file timed between the decodes; the tree's files
# summed into one line.
((tessarca_ready)) || exit 0
bench_build="$root/build/bench-count"
if cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARCA_BENCH=ON \
  -DTESSARCA_TESTS=OFF -DTESSARCA_COUNT_BITS=ON >"$work/bench-build.log" 2>&1 &&
  ninja -C "$bench_build" decode_cycles >>"$work/bench-build.log" 2>&1; then
  singles=()
  for item in "${items[@]}"; do
    [[ -f $corpus/$item ]] && singles+=("$corpus/$item")
  done
  mkdir -p "$work/xz"
  printf '\nExtraction in cycles, one thread, from memory (vs xz: xz -d time over ours)\n\n'
  "$bench_build/decode_cycles" -r 3 --xz "$work/xz" "${singles[@]}"
  "$bench_build/decode_cycles" -m1 -r 3 --xz "$work/xz" "${singles[@]}" | tail -n +2
  for item in "${items[@]}"; do
    [[ -d $corpus/$item ]] || continue
    mapfile -d '' tree_files < <(find "$corpus/$item" -type f -size +0 -print0 | sort -z)
    "$bench_build/decode_cycles" -r 1 --total "$item/" "${tree_files[@]}" | tail -n +2
  done
else
  note "no benchmark build (see $work/bench-build.log): no figures in cycles"
fi
