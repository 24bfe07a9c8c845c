#!/usr/bin/env bash
# Remakes the rich text that LibreOffice writes, which the RTF tests read:
# written-here.rtf (in the dialect of our writer, every attribute it has) and
# lists-and-marks.html (lists, underlines and a back colour as LibreOffice
# makes them of HTML) and alignments.html (a paragraph of each alignment), each converted to RTF by LibreOffice
# (libreoffice-writer-nogui). Run it where LibreOffice is installed, look at
# the difference, and commit the files.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The options come before the file: a file named first is opened for
# editing, and soffice waits.
convert() {
  timeout 120 soffice -env:UserInstallation="file://$work/profile" --headless --convert-to 'rtf:Rich Text Format' \
    --outdir "$work/out" "$@" >/dev/null 2>&1
}
convert "$here/written-here.rtf"
convert --infilter='HTML (StarWriter)' "$here/lists-and-marks.html"
convert --infilter='HTML (StarWriter)' "$here/alignments.html"
cp "$work/out/written-here.rtf" "$here/libreoffice-from-written-here.rtf"
cp "$work/out/lists-and-marks.rtf" "$here/libreoffice-from-lists-and-marks.rtf"
cp "$work/out/alignments.rtf" "$here/libreoffice-from-alignments.rtf"
