#!/usr/bin/env bash
# Checks the README's two commands as a new user meets them: each on a stock
# Debian 12 root of its own (debootstrap --variant=minbase bookworm, nothing
# installed by hand), in a clean clone of this checkout's HEAD, pinned to the
# given cores. Needs root (debootstrap, chroot, mounts); installs on this
# machine only what the check itself uses (debootstrap, Xvfb, xdotool).
#
#   scripts/stock-root-check.sh [--cores LIST] [--dir DIR] [--only tests|app] [--keep]
#
#   --cores LIST  the cores to pin the runs to (taskset; default 0,1)
#   --dir DIR     where the roots go (default /var/tmp/tw-stock); each run
#                 makes them anew
#   --only WHAT   run one of the two checks
#   --keep        keep the roots afterwards (else removed when they passed)
#
# tests: `CI=true bash .ci/run` in the clone (the shared folder copied beside
#   it as ../shared without write bits, as CI lays it), no standard input,
#   the run's log in DIR/tests.log and its breakdown (scripts/ci-figures.sh
#   --report) at the end.
# app: `scripts/run-app.sh` in a second root, on a virtual X server of this
#   machine whose socket the root shares: it passes when the program's window
#   ("Orvu Tamblewick") appears (a screenshot in DIR/app-window.png) and the
#   root holds none of the packages that only the tests need
#   (scripts/packages.d/*.tests.list); the log in DIR/app.log.
#
# The roots use the machine's trust store (its CA certificates are copied
# in), its name resolution and the Debian mirror of its apt sources.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cores=0,1
dir=/var/tmp/tw-stock
only=""
keep=0
while (($#)); do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,27p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "stock-root-check: unknown argument \"$1\"" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "stock-root-check: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
case "$only" in ""|tests|app) ;; *) echo "stock-root-check: --only tests or app" >&2; exit 2 ;; esac

say() { echo "stock-root-check: $(date -u +%H:%M:%S) $*"; }

# The check's own tools, on this machine.
tools=()
command -v debootstrap >/dev/null || tools+=(debootstrap)
if [ "$only" != tests ]; then
  command -v Xvfb >/dev/null || tools+=(xvfb)
  command -v xdotool >/dev/null || tools+=(xdotool)
  command -v xwd >/dev/null || tools+=(x11-apps)
  command -v convert >/dev/null || tools+=(imagemagick)
fi
if ((${#tools[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${tools[@]}" >/dev/null
fi

# The Debian mirror this machine's apt uses.
mirror="$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb \(http[^ ]*\/debian\)\/* bookworm .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -1)"
mirror="${mirror:-http://deb.debian.org/debian}"

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
# The clone of HEAD, made once and copied into each root.
src="$dir/src"
rm -rf "$src"
git clone -q "$here" "$src"
rev="$(git -C "$src" rev-parse --short HEAD)"
say "checking $rev on cores $cores in $dir (mirror $mirror)"

# A stock root at $1: minbase bookworm, this machine's trust store and name
# resolution, the clone at /srv/tw.check/p and the shared folder beside it.
make_root() {
  local root="$1"
  rm -rf "$root"
  say "debootstrap $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; return 1; }
  mkdir -p "$root/usr/local/share/ca-certificates" "$root/etc/ssl/certs"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
  cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
  cp /etc/resolv.conf /etc/hosts "$root/etc/" 2>/dev/null || true
  mkdir -p "$root/srv/tw.check"
  cp -a "$src" "$root/srv/tw.check/p"
  if [ -d "$here/../shared" ]; then
    cp -a "$here/../shared" "$root/srv/tw.check/shared"
    chmod -R a-w "$root/srv/tw.check/shared"
  fi
}

# Runs $2... in the root $1, in a mount namespace of its own (so the mounts
# go when it ends), pinned to the cores, with the environment a CI machine
# has and no standard input.
in_root() {
  local root="$1"; shift
  unshare --mount --propagation private bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    if [ -n "${TW_X_SOCKETS:-}" ]; then
      mkdir -p "$root/tmp/.X11-unix"
      mount --bind "$TW_X_SOCKETS" "$root/tmp/.X11-unix"
    fi
    exec chroot "$root" "$@"
  ' bash "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
      SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt SSL_CERT_DIR=/etc/ssl/certs \
      NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt \
      taskset -c "$cores" "$@" </dev/null
}

result=0
minutes() { python3 -c "print(f'{($2 - $1) / 60:.1f}')" "$@"; }

if [ "$only" != app ]; then
  root="$dir/tests-root"
  make_root "$root"
  say "tests: CI=true bash .ci/run (log $dir/tests.log)"
  start=$(date +%s)
  rc=0
  in_root "$root" env CI=true bash -c 'cd /srv/tw.check/p && bash .ci/run' >"$dir/tests.log" 2>&1 || rc=$?
  end=$(date +%s)
  tail -5 "$dir/tests.log"
  bash "$here/scripts/ci-figures.sh" --report "$root/srv/tw.check/p" || true
  if ((rc == 0)); then
    say "tests: PASSED in $(minutes "$start" "$end") min (setup included)"
    ((keep)) || rm -rf "$root"
  else
    say "tests: FAILED (.ci/run exited $rc) after $(minutes "$start" "$end") min; the root stays in $root"
    result=1
  fi
fi

if [ "$only" != tests ]; then
  root="$dir/app-root"
  make_root "$root"
  # A virtual X server on this machine; the root shares its socket folder.
  display=71
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  say "app: scripts/run-app.sh on display :$display (log $dir/app.log)"
  start=$(date +%s)
  TW_X_SOCKETS=/tmp/.X11-unix in_root "$root" env DISPLAY=":$display" bash -c 'cd /srv/tw.check/p && exec bash scripts/run-app.sh' \
    >"$dir/app.log" 2>&1 &
  app=$!
  window=""
  # The build comes first: up to an hour for the window.
  for _ in $(seq 1800); do
    window="$(DISPLAY=":$display" xdotool search --name '^Orvu Tamblewick$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 2
  done
  end=$(date +%s)
  if [ -n "$window" ]; then
    sleep 5  # let it paint
    DISPLAY=":$display" xwd -root -silent | convert xwd:- "$dir/app-window.png" 2>/dev/null || true
    say "app: the window appeared after $(minutes "$start" "$end") min (screenshot $dir/app-window.png)"
  else
    tail -20 "$dir/app.log"
    say "app: FAILED: no window titled \"Orvu Tamblewick\" after $(minutes "$start" "$end") min"
    result=1
  fi
  # Ends the program: the processes running in the root, by their ids.
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill "${proc#/proc/}" 2>/dev/null || true
  done
  wait "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true

  # What the root holds: the program's packages, none that only the tests
  # add. The packages asked for by name (apt's manual ones; debootstrap's
  # base set counts as manual too) are compared with the lists; what they
  # depend on is theirs.
  program_pkgs=" " test_pkgs=" "
  for list in "$src"/scripts/packages.d/*.list; do
    words=" $(sed 's/#.*//' "$list" | tr '\n' ' ') "
    case "$list" in
      *.tests.list) test_pkgs+="$words" ;;
      *) program_pkgs+="$words" ;;
    esac
  done
  present=()
  for p in $(chroot "$root" apt-mark showmanual 2>/dev/null); do
    p="${p%%:*}"
    [[ "$test_pkgs" == *" $p "* && "$program_pkgs" != *" $p "* ]] && present+=("$p")
  done
  installed="$(chroot "$root" dpkg-query -W -f='${Status}\n' 2>/dev/null | grep -c 'install ok installed' || true)"
  if ((${#present[@]})); then
    say "app: the root holds packages that only the tests need: ${present[*]}"
    result=1
  else
    say "app: the root holds $installed packages, none asked for that only the tests need"
  fi
  if ((result == 0 && keep == 0)); then rm -rf "$root"; fi
fi

if ((result == 0)); then say "PASSED"; else say "FAILED"; fi
exit "$result"
