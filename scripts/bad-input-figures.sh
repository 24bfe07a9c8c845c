#!/usr/bin/env bash
# Peak memory and CPU time of loading each bad input of the shared
# reference files through the path it strains (the library's readers, the
# picture classes, the multi-image view, layers, the SWF reader, metafile
# drawing, the regex search, rich text), in an optimised build without
# sanitizers.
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
# make_bombs.py; the regex searches, the icon and the larger kinds of the
# files in reference-files/bad-input/kinds-10 (which are measured too) are
# made here. Each row gives the file, the path, peak resident memory (MB),
# user + system CPU seconds and how the run ended (ok; "limit" when the
# process died, as a load out of memory does under the limit; "timeout").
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
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "bad-input-figures: unknown argument $1" >&2; exit 2 ;;
  esac
done

targets=(imaging_ico imaging_png imaging_gif imaging_layers imaging_mview_frames imaging_metafile imaging_tiff
         imaging_jpeg2000 emf_reader gif_reader_fuzz png_object swf_file regexpr_fuzz rtf_reader)
source "$here/scripts/ccache-env.sh"
if ! grep -q '^TW_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$here" -B "$build" -G Ninja "${tw_launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_replay_}" >/dev/null

mkdir -p "$inputs"
kinds10="$shared/reference-files/bad-input/kinds-10"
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

# Larger kinds of the files in kinds-10, and the inputs it only names.
if [[ ! -e "$inputs/made-10.stamp" ]]; then
  echo "bad-input-figures: making the kinds-10 inputs in $inputs" >&2
  python3 - "$inputs" "$kinds10" "$shared/reference-files/bad-input/text-huge-frame.emf" <<'EOF'
import os, struct, sys, zlib
out, kinds10, text_emf = sys.argv[1:4]
def put(name, data): open(os.path.join(out, name), 'wb').write(data)
def read(path): return open(path, 'rb').read()

# SWF: a one-frame movie (empty stage rectangle, 24 fps), compressed; a
# part is bytes, or a run (count, byte) too long to hold.
def tag(code, body):
    if len(body) < 63:
        return struct.pack('<H', code << 6 | len(body)) + body
    return struct.pack('<HI', code << 6 | 63, len(body)) + body
def cws(version, tag_parts):
    c = zlib.compressobj(9)
    parts, length = [], 0
    for piece in [b'\0' + struct.pack('<HH', 24 << 8, 1)] + tag_parts + [tag(1, b''), tag(0, b'')]:
        if isinstance(piece, tuple):
            count, byte = piece
            block = byte * (1 << 24)
            while count:
                n = min(count, len(block))
                parts.append(c.compress(block[:n])); count -= n; length += n
        else:
            parts.append(c.compress(piece)); length += len(piece)
    parts.append(c.flush())
    return b'CWS' + bytes([version]) + struct.pack('<I', 8 + length) + b''.join(parts)
def doaction(actions):
    # NextFrame (0x04) over and over, and the list's end, in one DoAction
    return [struct.pack('<HI', 12 << 6 | 63, actions + 1), (actions, b'\x04'), b'\0']
put('swf-5M-actions-in-one-doaction.swf', cws(8, doaction(5000000)))
put('swf-20M-actions-in-one-doaction.swf', cws(8, doaction(20000000)))
GB = 1 << 30
put('swf-definebinarydata-1GB-zeros.swf',
    cws(10, [struct.pack('<HI', 87 << 6 | 63, GB + 6) + struct.pack('<HI', 1, 0), (GB, b'\0')]))

# EMF: the records between the header and the end record.
def emf_records(data):
    recs, p = [], 0
    while p + 8 <= len(data):
        t, s = struct.unpack('<II', data[p:p + 8])
        if s < 8 or p + s > len(data):
            break
        if t not in (1, 14):
            recs.append(data[p:p + s])
        p += s
    return recs
def emf(recs, F):
    n = len(recs) + 2
    size = 88 + sum(len(r) for r in recs) + 20
    hdr = (struct.pack('<II', 1, 88) + struct.pack('<iiii', 0, 0, F, F) + struct.pack('<iiii', 0, 0, F, F) +
           struct.pack('<IIIIHHIII', 0x464D4520, 0x10000, size, n, 1, 0, 0, 0, 0) +
           struct.pack('<ii', 1000, 1000) + struct.pack('<ii', 1000, 1000))
    return hdr + b''.join(recs) + struct.pack('<IIIII', 14, 20, 0, 16, 20)
def erec(t, body): return struct.pack('<II', t, 8 + len(body)) + body
# The x4 file holds every seed record four times at the frame of 209000
# (drawn at 2787 x 2787): twenty times.
x4 = emf_records(read(os.path.join(kinds10, 'emf-every-seed-record-x4.emf')))
put('emf-every-seed-record-x20.emf', emf(x4 * 5, 209000))
# A text record (with the font records before it), then 200 blits of a 2x2
# bitmap over the whole frame; a frame of 76800 draws at 1024 x 1024 as one
# of 209000 draws at 2787.
F = 76800
full = struct.pack('<iiii', 0, 0, F, F)
bmi = struct.pack('<IiiHHIIiiII', 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0)
bits = b'\xff\0\0\0\xff\0\0\0' * 2
def stretchdibits(x, y, cx, cy):
    off_bmi = 8 + 72
    return erec(81, full + struct.pack('<iiiiiiIIIIIIii', x, y, 0, 0, 2, 2, off_bmi, len(bmi), off_bmi + len(bmi),
                                       len(bits), 0, 0x00CC0020, cx, cy) + bmi + bits)
text_recs = emf_records(read(text_emf))
put('emf-text-then-200-blits-1024sq.emf', emf(text_recs + [stretchdibits(0, 0, F, F)] * 200, F))
# One text record of 50,000 distinct characters, after the same font
# records, drawn into a movie.
chars = 50000
text = ''.join(chr(0x100 + i) for i in range(chars)).encode('utf-16-le')
off_string = 76
off_dx = off_string + len(text)
ext = (struct.pack('<iiii', 0, 0, 20000, 2000) + struct.pack('<Iff', 1, 1.0, 1.0) +
       struct.pack('<iiIII', 10, 10, chars, off_string, 0) + struct.pack('<iiii', 0, 0, 0, 0) +
       struct.pack('<I', off_dx) + text + struct.pack('<%di' % chars, *([4] * chars)))
put('emf-text-50000-distinct-chars.emf',
    emf([r for r in text_recs if struct.unpack('<I', r[:4])[0] != 84] + [erec(84, ext)], 20000))

# TIFF: 65,535 strips of one row of 16 pixels, each naming the JPEG body
# of the kinds-10 file of 1,000.
tif = read(os.path.join(kinds10, 'tiff-1000-jpeg-strips-share-one-body.tif'))
ifd = struct.unpack('<I', tif[4:8])[0]
entries = {}
for i in range(struct.unpack('<H', tif[ifd:ifd + 2])[0]):
    t, ty, c, v = struct.unpack('<HHII', tif[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
    entries[t] = v
body_at = struct.unpack('<I', tif[entries[273]:entries[273] + 4])[0]
body_len = struct.unpack('<I', tif[entries[279]:entries[279] + 4])[0]
body = tif[body_at:body_at + body_len]
strips = 65535
bps_at = 8 + len(body) + (len(body) & 1)
offsets_at = bps_at + 8
counts_at = offsets_at + 4 * strips
ifd_at = counts_at + 4 * strips
rows = [(256, 4, 1, 16), (257, 4, 1, strips), (258, 3, 3, bps_at), (259, 3, 1, 7), (262, 3, 1, 2),
        (273, 4, strips, offsets_at), (277, 3, 1, 3), (278, 4, 1, 1), (279, 4, strips, counts_at), (284, 3, 1, 1)]
put('tiff-65535-jpeg-strips-share-one-body.tif',
    b'II*\0' + struct.pack('<I', ifd_at) + body + b'\0' * (len(body) & 1) + struct.pack('<HHHH', 8, 8, 8, 0) +
    struct.pack('<%dI' % strips, *([8] * strips)) + struct.pack('<%dI' % strips, *([body_len] * strips)) +
    struct.pack('<H', len(rows)) + b''.join(struct.pack('<HHII', *r) for r in rows) + b'\0\0\0\0')

# GIF: 200 frames of 1 x 1 (each an empty code stream) on the kinds-10
# file's screen of 3169 x 2560.
gif = read(os.path.join(kinds10, 'gif-four-1x1-frames-on-3169x2560-screen.gif'))
frames = b''.join(b'\x21\xf9\x04\x00\x0a\x00\x00\x00,' + struct.pack('<HHHHB', i, i, 1, 1, 0) + b'\x02\x02\x44\x01\x00'
                  for i in range(200))
put('gif-200-1x1-frames-on-3169x2560-screen.gif', gif[:19] + frames + b';')

# The regex target's input: a search whose answer lies within the limits.
for n in (32000, 36000):
    put('regex-backref-star-%d.re' % n, b'\0(a*)\\1b\0' + b'a' * n + b'!b')
EOF
  touch "$inputs/made-10.stamp"
fi

# Rich text of a million paragraphs (some 5 and 6 MB): marks alone, and a
# character each.
for kind in par x-par; do
  [[ -e "$inputs/rtf-1M-$kind.rtf" ]] ||
    python3 -c 'import sys; open(sys.argv[1], "wb").write(b"{\\rtf1 " + sys.argv[2].encode() * 10**6 + b"}")' \
      "$inputs/rtf-1M-$kind.rtf" "$([[ $kind == par ]] && echo '\par ' || echo 'x\par ')"
done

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
  "$kinds10/tiff-1000-jpeg-strips-share-one-body.tif|imaging_tiff|library TIFF reader"
  "tiff-65535-jpeg-strips-share-one-body.tif|imaging_tiff|library TIFF reader"
  "$kinds10/swf-1M-actions-in-one-doaction.swf|swf_file|SWF reader"
  "swf-5M-actions-in-one-doaction.swf|swf_file|SWF reader"
  "swf-20M-actions-in-one-doaction.swf|swf_file|SWF reader"
  "swf-definebinarydata-1GB-zeros.swf|swf_file|SWF reader"
  "$kinds10/emf-every-seed-record-x4.emf|imaging_metafile|metafile drawing"
  "$kinds10/emf-every-seed-record-x4.emf|emf_reader|metafile into a movie"
  "emf-every-seed-record-x20.emf|imaging_metafile|metafile drawing"
  "emf-every-seed-record-x20.emf|emf_reader|metafile into a movie"
  "emf-text-then-200-blits-1024sq.emf|imaging_metafile|metafile drawing"
  "$kinds10/j2k-blank-16384sq-in-82-bytes.j2k|imaging_jpeg2000|library JPEG 2000 reader"
  "$kinds10/layers-refused-but-its-layers-stay.lyr|imaging_layers|layers (drawn)"
  "$kinds10/gif-four-1x1-frames-on-3169x2560-screen.gif|imaging_mview_frames|multi-image view"
  "gif-200-1x1-frames-on-3169x2560-screen.gif|imaging_mview_frames|multi-image view"
  "emf-text-50000-distinct-chars.emf|emf_reader|metafile into a movie"
  "regex-backref-star-32000.re|regexpr_fuzz|regex search"
  "regex-backref-star-36000.re|regexpr_fuzz|regex search"
  "rtf-1M-par.rtf|rtf_reader|rich text (read, written, read twice)"
  "rtf-1M-x-par.rtf|rtf_reader|rich text (read, written, read twice)"
)

export TW_UI_PLATFORM=headless QT_QPA_PLATFORM=offscreen
measure="$(mktemp)"
trap 'rm -f "$measure"' EXIT
printf '%-52s %-24s %9s %8s  %s\n' file path "peak MB" "CPU s" end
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
  printf '%-52s %-24s %9.1f %8s  %s\n' "$(basename "$file")" "$what" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
    "$cpu" "$end"
done
