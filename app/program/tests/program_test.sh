#!/usr/bin/env bash
# The program as a user starts it.
#
#   program_test.sh offscreen <program> <scratch>  starts it on Qt's offscreen
#       plugin: it paints its window and ends cleanly (status 0: no leak under
#       AddressSanitizer, no warning of Qt about objects outliving it); with
#       broken settings it still opens and shows the failure in a message box.
#   program_test.sh deferred <program> <scratch>  starts it on the offscreen
#       plugin and reads the dynamic loader's log of what the process loaded
#       up to its first paint: none of the libraries of the layers loaded on
#       first use (the live preview's web engine, FFmpeg, SANE, LibRaw,
#       libcurl, LittleCMS, libudev) nor their plug-ins.
#   program_test.sh xvfb <program> <scratch>  starts it on a virtual X server,
#       clicks through the seven pages of its navigation pane, takes a
#       screenshot of each (<scratch>/page-<n>.png), checks each page's
#       pixels, checks that the first activation's preview window plays the
#       movie (<scratch>/screen.png), and closes it as the desktop would.
#
# A missing tool skips the test (status 77), and fails it under CI.
set -uo pipefail
mode=$1 program=$2 scratch=$3
mkdir -p "$scratch"
fail() { echo "FAILED: $*" >&2; exit 1; }
missing() {
  if [[ "${CI:-}" != "" && "${CI:-}" != "false" && "${CI:-}" != "0" ]]; then fail "$1 is missing"; fi
  echo "skipped: $1 is missing"; exit 77
}
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export TW_UI_PLATFORM=qt
rm -rf "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# Qt's warnings about objects that outlive the application, and the
# sanitizers' reports, must not appear.
check_stderr() {
  if grep -Ei 'QApplication|QObject|QWidget|destroyed|LeakSanitizer|AddressSanitizer|runtime error' "$1"; then
    fail "the program's standard error holds warnings (above)"
  fi
}

case "$mode" in
offscreen)
  export QT_QPA_PLATFORM=offscreen
  export TW_UI_MESSAGE_LOG="$scratch/messages.log"
  rm -f "$TW_UI_MESSAGE_LOG"
  out=$(timeout 60 "$program" --report-first-paint 2>"$scratch/stderr.log"); status=$?
  cat "$scratch/stderr.log" >&2
  [[ $status == 0 ]] || fail "the program ended with status $status"
  [[ "$out" == $'painted\nready' ]] || fail "the program did not paint its window and become whole ($out)"
  check_stderr "$scratch/stderr.log"
  [[ ! -s "$TW_UI_MESSAGE_LOG" ]] || fail "unexpected messages: $(cat "$TW_UI_MESSAGE_LOG")"
  # The first start keeps its first screen's glyphs; the next one draws
  # every one of them from the kept file, so it writes nothing anew.
  kept="$XDG_CACHE_HOME/Orvu Software/Tamblewick/first-screen-glyphs"
  [[ -s "$kept" ]] || fail "the first start kept no glyphs of its first screen"
  before=$(stat -c '%y %s' "$kept")
  out=$(timeout 60 "$program" --report-first-paint 2>"$scratch/stderr.log"); status=$?
  [[ $status == 0 && "$out" == $'painted\nready' ]] || { cat "$scratch/stderr.log" >&2; fail "the second start did not paint its window (status $status)"; }
  [[ "$(stat -c '%y %s' "$kept")" == "$before" ]] || fail "the second start drew glyphs the first did not keep"

  # Broken settings (the language stored as a number): the window still
  # opens, and the user is told why the language could not be set.
  mkdir -p "$XDG_CONFIG_HOME/registry"
  printf '[Software\\OrvuSoft\\Tamblewick]\nLanguage=dword:00000001\n' >"$XDG_CONFIG_HOME/registry/HKEY_CURRENT_USER.ini"
  out=$(timeout 60 "$program" --report-first-paint 2>"$scratch/stderr.log"); status=$?
  [[ $status == 0 ]] || fail "with broken settings the program ended with status $status"
  [[ "$out" == $'painted\nready' ]] || fail "with broken settings the program did not open its window ($out)"
  grep -q "Orvu Tamblewick: Invalid data type for 'Language'" "$TW_UI_MESSAGE_LOG" ||
    fail "no message box told of the broken setting (log: $(cat "$TW_UI_MESSAGE_LOG" 2>/dev/null))"
  ;;
deferred)
  export QT_QPA_PLATFORM=offscreen TW_UI_MESSAGE_LOG="$scratch/messages.log"
  rm -f "$scratch"/ld.* "$TW_UI_MESSAGE_LOG"
  # --report-first-paint ends the program once its window is whole, right
  # after its first paint.
  out=$(LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld" timeout 60 "$program" --report-first-paint 2>"$scratch/stderr.log")
  status=$?
  [[ $status == 0 && "$out" == $'painted\nready' ]] || { cat "$scratch/stderr.log" >&2; fail "the program did not paint its window (status $status)"; }
  # One log per process (the program starts none before its first paint).
  loaded=$(cat "$scratch"/ld.* | sed -n 's/^ *[0-9]*:[[:space:]]*file=\([^ ]*\) \[0\];  \(needed\|dynamically loaded\).*/\1/p' | sort -u)
  grep -q 'libQt6Widgets' <<<"$loaded" || fail "the loader's log names no library (log: $(ls "$scratch"))"
  deferred=$(grep -E 'libQt6(WebEngine|WebChannel|Network)|libav(codec|format|device|filter|util)|libsw(scale|resample)|libsane|libraw|libcurl|liblcms2|libudev|libtw_' <<<"$loaded")
  [[ -z "$deferred" ]] || fail "the first paint loaded libraries of layers that load on first use: $(tr '\n' ' ' <<<"$deferred")"
  echo "$(wc -l <<<"$loaded") libraries loaded up to the first paint"
  ;;
xvfb)
  for tool in Xvfb xwininfo xdotool import convert; do command -v $tool >/dev/null || missing $tool; done
  unset QT_QPA_PLATFORM TW_UI_MESSAGE_LOG
  export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  # Under X the preview's web engine loads the GL driver, which is unloaded
  # before the leak check and leaves allocations of no known module behind;
  # the program's own leaks are checked by the offscreen run.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  rm -f "$scratch"/page-*.png "$scratch/status" "$scratch/geometry" "$scratch/preview" "$scratch/preview-mean" "$scratch/screen.png"
  # The preview's web engine runs without its sandbox as root (CI, containers).
  [[ $(id -u) == 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
  # The user clicks the seven links of the pane one after the other (their
  # rows, 22 pixels apart, from the top of the pane's list) and a screenshot
  # is taken of each page; then the window is closed as the desktop closes it.
  # The server picks a display it can listen on itself (-displayfd), which a
  # display number chosen beforehand from the lock files cannot promise when
  # other servers start beside it, and says it on descriptor 3 once it
  # answers.
  rm -f "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1700x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" & xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
  for _ in $(seq 200); do [[ -s "$scratch/display" ]] && break; kill -0 $xvfb 2>/dev/null || break; sleep 0.1; done
  [[ -s "$scratch/display" ]] || fail "the virtual X server did not start: $(cat "$scratch/xvfb.log")"
  export DISPLAY=":$(head -1 "$scratch/display")"
  unset XAUTHORITY
  # shellcheck disable=SC2016
  timeout 240 bash -c '
    program=$1 scratch=$2
    "$program" 2>"$scratch/stderr.log" & pid=$!
    for _ in $(seq 200); do
      xwininfo -root -tree 2>/dev/null | grep -q "\"Orvu Tamblewick\"" && break
      sleep 0.1
    done
    info=$(xwininfo -name "Orvu Tamblewick" 2>/dev/null) || { kill $pid; echo "no window titled Orvu Tamblewick"; exit 1; }
    x=$(awk "/Absolute upper-left X/{print \$4}" <<<"$info"); y=$(awk "/Absolute upper-left Y/{print \$4}" <<<"$info")
    w=$(awk "/Width:/{print \$2}" <<<"$info"); h=$(awk "/Height:/{print \$2}" <<<"$info")
    echo "$w $h $x $y" >"$scratch/geometry"
    # Until the window has painted: its area is no longer the black root.
    for _ in $(seq 100); do
      import -window root "$scratch/shot.png" 2>/dev/null
      mean=$(convert "$scratch/shot.png" -crop "${w}x${h}+${x}+${y}" -colorspace gray -format "%[fx:mean]" info:)
      awk "BEGIN{exit !($mean > 0.5)}" && break
      sleep 0.1
    done
    # The first activation opens the preview window beside the main window,
    # over its right part: the user moves it aside (to the screen'"'"'s top left
    # corner, left of the centred main window).
    for _ in $(seq 300); do
      preview=$(xdotool search --onlyvisible --name "^Preview Flash movie$" 2>/dev/null | head -1)
      [[ -n $preview ]] && break
      sleep 0.1
    done
    if [[ -n $preview ]]; then
      xdotool windowmove "$preview" 0 0
      xdotool windowraise "$preview"
      echo "$preview" >"$scratch/preview"
      # Until the player shows the movie: neither the black of a window not
      # yet drawn nor the white of the page before the movie.
      for _ in $(seq 300); do
        import -window root "$scratch/screen.png" 2>/dev/null
        mean=$(convert "$scratch/screen.png" -crop "396x296+2+2" -colorspace gray -format "%[fx:mean]" info:)
        awk "BEGIN{exit !($mean > 0.05 && $mean < 0.9)}" && { echo "$mean" >"$scratch/preview-mean"; break; }
        sleep 0.2
      done
    fi
    for i in 0 1 2 3 4 5 6; do
      xdotool mousemove $((x + 60)) $((y + 49 + 22 * i)) click 1
      # Until the window has followed the click (a busy machine takes its
      # time): the clicked link shows the selection; then a moment more for
      # the page to finish painting. What it shows is judged below.
      for _ in $(seq 50); do
        sleep 0.2
        import -window root "$scratch/shot.png" 2>/dev/null
        convert "$scratch/shot.png" -crop "${w}x${h}+${x}+${y}" +repage "$scratch/page-$i.png"
        sel=$(convert "$scratch/page-$i.png" -crop "120x10+40+$((44 + 22 * i))" +repage -fx "(b > 0.85 && r < 0.85 && r > 0.6) ? 1 : 0" -format "%[fx:mean]" info:)
        awk "BEGIN{exit !($sel > 0.5)}" && break
      done
      sleep 0.4
      import -window root "$scratch/shot.png" 2>/dev/null
      convert "$scratch/shot.png" -crop "${w}x${h}+${x}+${y}" +repage "$scratch/page-$i.png"
    done
    kill -TERM $pid
    wait $pid; echo $? >"$scratch/status"
  ' _ "$program" "$scratch" || fail "the program did not show its window under Xvfb"
  cat "$scratch/stderr.log" >&2
  [[ "$(cat "$scratch/status")" == 0 ]] || fail "the program ended with status $(cat "$scratch/status") when closed"
  check_stderr "$scratch/stderr.log"
  [[ -s "$scratch/preview" ]] || fail "the first activation showed no preview window"
  [[ -s "$scratch/preview-mean" ]] || fail "the preview window never showed the movie"
  read -r w h x y <"$scratch/geometry"
  (( w == 792 && h == 586 )) || fail "the window's client area is ${w}x${h}, not 792x586"
  names=(About "Size and sound" Background Effect "Text and image" "Web links" Publish)
  sums=()
  for i in 0 1 2 3 4 5 6; do
    page="$scratch/page-$i.png"
    [[ -f $page ]] || fail "no screenshot of the page ${names[$i]}"
    # The clicked link is the selected one: the selection's light blue fills
    # its row of the pane, and no other row.
    for j in 0 1 2 3 4 5 6; do
      sel=$(convert "$page" -crop "120x10+40+$((44 + 22 * j))" +repage -fx "(b > 0.85 && r < 0.85 && r > 0.6) ? 1 : 0" -format "%[fx:mean]" info:)
      if (( i == j )); then awk "BEGIN{exit !($sel > 0.5)}" || fail "page ${names[$i]}: its link is not selected ($sel)"
      else awk "BEGIN{exit !($sel < 0.2)}" || fail "page ${names[$i]}: the link of ${names[$j]} looks selected ($sel)"; fi
    done
    # The page's own controls: dark ink (captions, texts) in the page area.
    ink=$(convert "$page" -crop "600x520+180+6" +repage -colorspace gray -fx "u < 0.35 ? 1 : 0" -format "%[fx:mean*w*h]" info:)
    awk "BEGIN{exit !($ink > 150)}" || fail "page ${names[$i]} shows $ink dark pixels"
    sums+=("$(convert "$page" -crop "600x520+180+6" +repage rgb:- | md5sum | cut -c1-32)")
  done
  # Each page looks different from every other.
  [[ $(printf '%s\n' "${sums[@]}" | sort -u | wc -l) == 7 ]] || fail "two pages look the same"
  # The About page: the program's name in dark blue; "Size and sound": the
  # white fields of its enabled numbers; "Publish": the white HTML box.
  blue=$(convert "$scratch/page-0.png" -crop "400x60+190+20" +repage -fx "(b > 0.4 && r < 0.3 && g < 0.45) ? 1 : 0" -format "%[fx:mean*w*h]" info:)
  awk "BEGIN{exit !($blue > 200)}" || fail "the About page's title left $blue blue pixels"
  white=$(convert "$scratch/page-1.png" -crop "80x90+505+20" +repage -colorspace gray -fx "u > 0.98 ? 1 : 0" -format "%[fx:mean]" info:)
  awk "BEGIN{exit !($white > 0.6)}" || fail "the size fields are not white ($white)"
  memo=$(convert "$scratch/page-6.png" -crop "500x300+220+120" +repage -colorspace gray -format "%[fx:minima]" info:)
  awk "BEGIN{exit !($memo > 0.95)}" || fail "the Publish page's HTML box is not plain ($memo)"
  echo "screenshots: $scratch/page-0.png .. page-6.png (${w}x${h} at $x,$y)"
  ;;
*) fail "unknown mode $mode" ;;
esac
