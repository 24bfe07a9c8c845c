#!/usr/bin/env bash
# Peak memory and CPU time of loading each bad input of the shared
# reference files through the path it strains (the library's readers, the
# picture classes, the multi-image view, layers, the SWF reader, metafile
# drawing, the regex search), in an optimised build without sanitizers.
#
#   scripts/bad-input-figures.sh [--build DIR] [--inputs DIR] [--limit-mb MB] [--timeout S]
#
#   --build DIR    an optimised build folder (default build/release); it is
#                  configured with TW_BUILD_BENCH=ON when it is not, and the
#                  drivers are built there: bench/fuzz_replay_<target>, the
#                  fuzz targets' entry points as plain programs
#   --inputs DIR   where the inputs are made, once (default build/bad-input;
#                  about 110 MB)
#   --limit-mb MB  address space a load may take (default 4096): past it
#                  the load fails and the row says so, the machine stays up
#   --timeout S    CPU seconds a load may take (default 60)
#
# The inputs come from ../shared (or $TW_SHARED_DIR): reference-files/
# bad-input/make_kinds.py, its kinds/ folder and reference-files/dicom/
# make_bombs.py; the regex searches and the icon are made here. Each row
# gives the file, the path, peak resident memory (MB), user + system CPU
# seconds and how the run ended (ok; "limit" when the process died, as a
# load out of memory does under the limit; "timeout").
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shared="${TW_SHARED_DIR:-$here/../shared}"
build="$here/build/release"
inputs="$here/build/bad-input"
limit_mb=4096
timeout_s=60
while (($#)); do
  case "$1" in
    --build) build="$(realpath -m "$2")"; shift 2 ;;
    --inputs) inputs="$(realpath -m "$2")"; shift 2 ;;
    --limit-mb) limit_mb="$2"; shift 2 ;;
    --timeout) timeout_s="$2"; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "bad-input-figures: unknown argument $1" >&2; exit 2 ;;
  esac
done

targets=(imaging_ico imaging_png imaging_gif imaging_layers imaging_jpeg2000 imaging_mview_frames imaging_metafile gif_reader_fuzz
         png_object swf_file regexpr_fuzz)
source "$here/scripts/ccache-env.sh"
if ! grep -q '^TW_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$here" -B "$build" -G Ninja "${tw_launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_replay_}" >/dev/null

mkdir -p "$inputs"
if [[ ! -e "$inputs/made.stamp" ]]; then
  echo "bad-input-figures: making the inputs in $inputs" >&2
  (cd "$here" && python3 "$shared/reference-files/bad-input/make_kinds.py" "$inputs" >/dev/null)
  python3 "$shared/reference-files/dicom/make_bombs.py" frames "$inputs/dicom-10x10-1e7-frames.dcm" >/dev/null
  python3 - "$inputs" <<'EOF'
import sys, os
out = sys.argv[1]
def put(name, data): open(os.path.join(out, name), 'wb').write(data)
# The regex target's input: a modifiers byte, the expression, NUL, the subject.
tail = b'a' * 99998 + b'!b'
put('regex-backref-star.re', b'\0(a*)\\1b\0' + tail)
put('regex-backref-star-twice.re', b'\0(a*)\\1\\1b\0' + tail)
put('regex-lazy-backref-repeated.re', b'\0(a+?)\\1*b\0' + tail)
put('regex-caseless-backref.re', b'\0(?i)(a*)\\1b\0' + '\u00b5'.encode() + b'a' * 59996 + b'!b')
EOF
  touch "$inputs/made.stamp"
fi

# file (relative to the inputs, or absolute), driver, what the row names
rows=(
  "$shared/reference-files/bad-input/kinds/layers-1000-layers-share-one-4000sq-body.lyr|imaging_layers|layers"
  "dicom-10x10-1e7-frames.dcm|imaging_mview_frames|multi-image view"
  "png-ztxt-16x63MB.png|png_object|PNG picture class"
  "swf-cws-declared-4GB-body-1GB.swf|swf_file|SWF reader"
  "swf-cws-declared-1GB-body-1GB.swf|swf_file|SWF reader"
  "swf-3M-showframe-tags.swf|swf_file|SWF reader"
  "gif-100k-frames-1x1.gif|gif_reader_fuzz|GIF picture class"
  "gif-100k-frames-1x1.gif|imaging_gif|library GIF reader"
  "gif-100k-frames-1x1.gif|imaging_mview_frames|multi-image view"
  "png-idat-1GB-under-1x1.png|imaging_png|library PNG reader"
  "ico-png-entry-idat-1GB.ico|imaging_ico|library icon reader"
  "$here/fuzz/imaging_ico/entry-width-past-its-bits.ico|imaging_ico|library icon reader"
  "$shared/reference-files/bad-input/kinds/bitmap-claims-10240px-huge-frame.emf|imaging_metafile|metafile drawing"
  "regex-backref-star.re|regexpr_fuzz|regex search"
  "regex-backref-star-twice.re|regexpr_fuzz|regex search"
  "regex-lazy-backref-repeated.re|regexpr_fuzz|regex search"
  "regex-caseless-backref.re|regexpr_fuzz|regex search"
)

export TW_UI_PLATFORM=headless QT_QPA_PLATFORM=offscreen
measure="$(mktemp)"
trap 'rm -f "$measure"' EXIT
printf '%-52s %-20s %9s %8s  %s\n' file path "peak MB" "CPU s" end
for row in "${rows[@]}"; do
  IFS='|' read -r file driver what <<<"$row"
  [[ "$file" == /* ]] || file="$inputs/$file"
  end=ok
  # The fuzz targets' entry points run each pass of their target: the
  # figures are those of the whole target, as a fuzzer's run sees one input.
  if ! (ulimit -v $((limit_mb * 1024)); ulimit -t "$timeout_s"
        exec /usr/bin/time -o "$measure" -f '%M %U %S %x' "$build/bench/fuzz_replay_$driver" "$file") \
        >/dev/null 2>&1; then
    end=limit
  fi
  read -r peak user system status < <(grep -E '^[0-9]+ ' "$measure" | tail -1 || echo "0 0 0 0")
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  if [[ "$end" != ok ]] && awk -v c="$cpu" -v t="$timeout_s" 'BEGIN { exit !(c >= t * 0.95) }'; then end=timeout; fi
  printf '%-52s %-20s %9.1f %8s  %s\n' "$(basename "$file")" "$what" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
    "$cpu" "$end"
done
