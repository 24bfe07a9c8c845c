#!/usr/bin/env bash
# Installs what is missing on a fresh Debian 12 machine:
#
#   scripts/setup.sh [app|tests]
#
#   app    what building and running the program needs (scripts/run-app.sh)
#   tests  that and what the tests, the benchmarks and the fuzz targets add
#          (scripts/run-tests.sh; the default)
#
# Each library lists its packages in scripts/packages.d/<library>.list (the
# program's) and <library>.tests.list (the tests'), one Debian package a
# line, '#' starting a comment.
set -euo pipefail
mode="${1:-tests}"
case "$mode" in
  app|tests) ;;
  *) echo "setup: unknown mode \"$mode\" (app or tests)" >&2; exit 2 ;;
esac

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages=()
for list in "$here"/scripts/packages.d/*.list; do
  [ -f "$list" ] || continue
  [[ "$list" == *.tests.list && "$mode" != tests ]] && continue
  while read -r line; do
    line="${line%%#*}"
    for word in $line; do packages+=("$word"); done
  done < "$list"
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=()
mapfile -t wanted < <(printf '%s\n' "${packages[@]}" | sort -u)
# One question to dpkg for all of them: one each took most of a minute on a
# busy machine. A package dpkg does not know is left out of its answer.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# Node may come from another source than Debian's packages; only a missing
# one is installed.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$mode" = tests ]; then
  # The project file's tests run under a German locale (a comma as decimal
  # separator), and the locale-sorted lists collate German against Swedish;
  # the locales package brings the data, localedef builds it.
  for name in de_DE sv_SE; do
    if ! locale -a 2>/dev/null | grep -qix "$name.utf8"; then
      $SUDO localedef -i "$name" -c -f UTF-8 "$name.UTF-8"
    fi
  done
fi

if [ -f "$here/platform/player/setup.sh" ]; then
  bash "$here/platform/player/setup.sh" "$mode"
fi
