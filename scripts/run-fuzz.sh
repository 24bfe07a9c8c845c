#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build/fuzz and runs one
# or all of them.
#
#   scripts/run-fuzz.sh [options] [target...|all] [seconds]
#
#   target      names from build/fuzz/fuzz-targets.txt (default: all); named
#               targets are the only ones built
#   seconds     how long each target runs (default 600)
#   --jobs N    targets run at the same time (default 3; the machine is shared)
#   --timeout S an input that runs longer than S seconds is a finding (default 30)
#   --seed N    the fuzzer's random seed (default: a new one each run); with
#               a seed given, a run from the same seeds tries the same inputs
#               in the same order, so a slower machine tries the first of
#               those a faster one tried (scripts/run-tests.sh gives one)
#   --build-only  build the targets, run nothing
#   --no-build  run the targets as they are (a long run goes on while the
#               build folder is built again)
#   --reseed    make the seed folders again
#   --build DIR take the targets from the build DIR, configured with
#               TW_FUZZ=ON (scripts/run-tests.sh passes its build/asan, where
#               the tests' objects serve the targets too); by default
#               build/fuzz, configured here for the targets alone
#
# Each target starts from build/fuzz/seeds/<target>, made from the test
# fixtures (build/*/fixtures, made when the tests run; build/fuzz/fixtures,
# made by the fuzz build's own seed maker) and ../shared/corpus (or
# $TW_SHARED_DIR/corpus) as fuzz/<target>.seeds says, one source a line:
#   files <pattern>...    files of those names
#   paths <glob>...       files at those paths: absolute, or relative to the
#                         checkout (files the project ships or installs)
#   corpus <glob>...      files of the corpus at those paths, relative to its
#                         folder (a chosen few where all would be slow)
#   actions <pattern>...  the action blocks of those SWF files
#   xml <pattern>...      the XML form of those SWF files
#   abc <pattern>...      the DoABC tag bodies of those SWF files
#   max_len <bytes>       the longest input the fuzzer makes (larger seeds
#                         are cut), where long inputs would only slow it
# New inputs go to build/fuzz/corpus/<target>, findings (crash-*, leak-*,
# timeout-*, oom-*) to build/fuzz/findings/<target>/, the output to
# build/fuzz/logs/<target>.log. An input whose unit costs more time or heap
# than the work budget of its bytes backs is a crash-* finding too, its log
# saying "fuzz unit over its budget" (fuzz/README.md); -rss_limit_mb and
# -malloc_limit_mb (libFuzzer's bound of the process and of one allocation,
# the same here) stay beside it. The script fails when a target does not
# build or any run ends with a finding; at the end it prints, per target,
# the executions and the coverage reached.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Seeds, corpora, findings and logs live here, whichever build the targets
# come from.
build="$here/build/fuzz"

# All in one function, read whole before it runs: a run of ten minutes
# survives the script being edited meanwhile.
main() {

  parallel=3
  timeout=30
  build_only=0
  no_build=0
  reseed=0
  seed=""
  bin=""
  args=()
  while (($#)); do
    case "$1" in
      --jobs) parallel="$2"; shift 2 ;;
      --timeout) timeout="$2"; shift 2 ;;
      --seed) seed="$2"; shift 2 ;;
      --build-only) build_only=1; shift ;;
      --no-build) no_build=1; shift ;;
      --reseed) reseed=1; shift ;;
      --build) bin="$(cd "$2" && pwd)"; shift 2 ;;
      -h|--help) sed -n '2,47p' "${BASH_SOURCE[0]}"; exit 0 ;;
      *) args+=("$1"); shift ;;
    esac
  done
  seconds=600
  if ((${#args[@]})) && [[ "${args[-1]}" =~ ^[0-9]+$ ]]; then
    seconds="${args[-1]}"
    unset 'args[-1]'
  fi
  ((${#args[@]})) || args=(all)

  if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzz: clang++ is not installed (scripts/packages.d/fuzz.tests.list)" >&2
    exit 1
  fi

  # ---- build
  source "$here/scripts/ccache-env.sh"
  source "$here/scripts/python-env.sh"
  if [ -n "$bin" ]; then
    if [ ! -f "$bin/fuzz-targets.txt" ]; then
      echo "run-fuzz: $bin is no build with the fuzz targets (TW_FUZZ=ON)" >&2
      exit 1
    fi
  else
    bin="$build"
    if [ ! -f "$bin/build.ninja" ]; then
      cmake -S "$here" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tw_launcher[@]}" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTW_FUZZ=ON -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF >/dev/null
    fi
  fi
  mapfile -t all_targets < "$bin/fuzz-targets.txt"
  # A target whose source is here but which the build left out (its
  # libraries were not found) is named, not skipped in silence.
  for source in "$here"/fuzz/*.cpp; do
    name="$(basename "$source" .cpp)"
    case "$name" in fuzz_seeds|fuzz_seed_maker) continue ;; esac
    printf '%s\n' "${all_targets[@]}" | grep -qx "$name" ||
      echo "run-fuzz: $name is not built in $bin (cmake said why when it configured)" >&2
  done
  # Named targets build alone; "all" and --build-only build every target
  # (and the seed maker).
  if ((no_build)); then
    :
  elif [ "${args[*]}" = all ] || ((build_only)); then
    cmake --build "$bin" -j "${FUZZ_BUILD_JOBS:-$parallel}" --target "${all_targets[@]}" fuzz_seeds fuzz_made_seeds
  else
    cmake --build "$bin" -j "${FUZZ_BUILD_JOBS:-$parallel}" --target "${args[@]}" fuzz_seeds fuzz_made_seeds
  fi

  if [ "${args[*]}" = all ]; then
    targets=("${all_targets[@]}")
  else
    targets=()
    for target in "${args[@]}"; do
      if ! printf '%s\n' "${all_targets[@]}" | grep -qx "$target"; then
        echo "run-fuzz: no target \"$target\"; there are: ${all_targets[*]}" >&2
        exit 1
      fi
      targets+=("$target")
    done
  fi

  # ---- seeds
  seed_roots=()
  for dir in "$here"/build/*/fixtures "${TW_SHARED_DIR:-$here/../shared}/corpus"; do
    [ -d "$dir" ] && seed_roots+=("$dir")
  done

  # Files under the seed roots matching any of the patterns.
  find_seed_files() {
    ((${#seed_roots[@]})) || return 0
    local expr=() pattern
    for pattern in "$@"; do
      ((${#expr[@]})) && expr+=(-o)
      expr+=(-name "$pattern")
    done
    # Fixture makers write *.part<pid>* files first; they are never seeds.
    find -L "${seed_roots[@]}" -type f \( "${expr[@]}" \) ! -name '*.part*' | sort
  }

  # Puts the files named on standard input, one a line, into a folder as
  # <prefix><n>-<name>, n counting from 0: one process for them all, since a
  # copy and a name each would fork thousands of times. A hard link where
  # the file is on the same disk: the seeds of all targets came to 600 MB
  # of copies, much of a short run's time. Fixture makers replace a file
  # by renaming a new one over it, so a seed linked keeps its bytes. A
  # fixture that a test still running removed meanwhile is no seed.
  copy_numbered() {
    python3 -c '
import os, shutil, sys
folder, prefix = sys.argv[1], sys.argv[2]
for n, path in enumerate(line.rstrip("\n") for line in sys.stdin):
    seed = os.path.join(folder, "%s%d-%s" % (prefix, n, os.path.basename(path)))
    try:
        try:
            os.link(path, seed)
        except FileNotFoundError:
            raise
        except OSError:
            shutil.copyfile(path, seed)
    except FileNotFoundError:
        pass
' "$1" "$2"
  }

  # The max_len a target's .seeds file gives (nothing without one).
  seeds_max_len() {
    local list="$here/fuzz/$1.seeds"
    [ -f "$list" ] || return 0
    sed -n 's/^max_len[[:space:]]*\([0-9]*\).*/\1/p' "$list" | tail -1
  }

  # Leaves one seed of each input the fuzzer would run: fixtures that tests
  # write alike (and a corpus file beside its fixture copy) came to two
  # seeds in three. The fuzzer cuts a seed at the target's max_len, or at
  # 1 MB without one, so seeds alike up to there are one input. The first by
  # name stays.
  drop_same_seeds() {
    python3 -c '
import hashlib, os, sys
folder, length = sys.argv[1], int(sys.argv[2])
seen = set()
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        digest = hashlib.sha1(f.read(length)).digest()
    if digest in seen:
        os.remove(path)
    else:
        seen.add(digest)
' "$1" "$2"
  }

  make_seeds() {
    local target="$1" folder="$build/seeds/$1" list="$here/fuzz/$1.seeds"
    rm -rf "$folder"
    mkdir -p "$folder"
    [ -f "$list" ] || return 0
    local kind patterns files line=0
    while read -r kind patterns; do
      kind="${kind%%#*}"
      [ -n "$kind" ] || continue
      line=$((line + 1))
      [ "$kind" = max_len ] && continue
      if [ "$kind" = paths ] || [ "$kind" = corpus ]; then
        local glob path globs found=() base="$here"
        [ "$kind" = corpus ] && base="${TW_SHARED_DIR:-$here/../shared}/corpus"
        # shellcheck disable=SC2086  # the globs are words, expanded below
        set -f; globs=($patterns); set +f
        for glob in "${globs[@]}"; do
          [[ "$glob" = /* ]] || glob="$base/$glob"
          # compgen expands the pattern as one word: a checkout path with
          # spaces stays whole.
          while IFS= read -r path; do
            [ -f "$path" ] && found+=("$path")
          done < <(compgen -G "$glob" || true)
        done
        # Numbered per line: files of one name on several lines all stay.
        ((${#found[@]})) && printf '%s\n' "${found[@]}" | copy_numbered "$folder" "p$line."
        continue
      fi
      # shellcheck disable=SC2086  # the patterns are words, unexpanded here
      set -f; mapfile -t files < <(find_seed_files $patterns); set +f
      ((${#files[@]})) || continue
      case "$kind" in
        files) printf '%s\n' "${files[@]}" | copy_numbered "$folder" "" ;;
        actions|xml|abc)
          # Made once for every target that asks for the same kind of the
          # same files (two targets read the XML form of every movie); the
          # first to ask makes them while the second waits.
          local made
          made="$build/seed-forms/$kind-$(printf '%s\n' "${files[@]}" | sha1sum | cut -c1-16)"
          (
            flock 9
            if [ ! -d "$made" ]; then
              rm -rf "$made.part"
              mkdir -p "$made.part"
              "$bin/fuzz/fuzz_seeds" "$kind" "$made.part" "${files[@]}" >/dev/null
              mv "$made.part" "$made"
            fi
          ) 9>"$made.lock"
          cp -al "$made/." "$folder/"
          ;;
        *) echo "run-fuzz: $list: unknown source \"$kind\"" >&2; return 1 ;;
      esac
    done < "$list"
    local cut
    cut="$(seeds_max_len "$target")"
    drop_same_seeds "$folder" "${cut:-1048576}"
  }

  ((build_only)) && exit 0
  # The targets' seeds are made side by side, as many at once as targets
  # run; each in a process of its own, where a failing step still stops it.
  local target seeding=() pid
  # The forms made from movies are made anew with the seeds they feed.
  rm -rf "$build/seed-forms"
  mkdir -p "$build/seed-forms"
  for target in "${targets[@]}"; do
    if ((reseed)) || [ ! -d "$build/seeds/$target" ]; then
      # Polled, not waited for: a job reaped by "wait -n" loses its status.
      while (($(jobs -rp | wc -l) >= parallel)); do sleep 0.1; done
      make_seeds "$target" &
      seeding+=($!)
    fi
  done
  for pid in "${seeding[@]}"; do
    wait "$pid" || { echo "run-fuzz: the seeds were not made" >&2; exit 1; }
  done

  # ---- runs
  mkdir -p "$build/logs"
  run_one() {
    local target="$1"
    local corpus="$build/corpus/$target" findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    local options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2560 -malloc_limit_mb=2560 -print_final_stats=1
                   -artifact_prefix="$findings/")
    [ -f "$here/fuzz/$target.dict" ] && options+=(-dict="$here/fuzz/$target.dict")
    [ -n "$seed" ] && options+=(-seed="$seed")
    local max_len
    max_len="$(seeds_max_len "$target")"
    [ -n "$max_len" ] && options+=(-max_len="$max_len")
    (cd "$build" && ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
       "$bin/fuzz/$target" "${options[@]}" "$corpus" "$build/seeds/$target") \
      >"$build/logs/$target.log" 2>&1 && echo 0 >"$build/logs/$target.rc" || echo $? >"$build/logs/$target.rc"
  }

  for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
    echo "run-fuzz: $target for ${seconds}s"
    rm -f "$build/logs/$target.rc"
    run_one "$target" &
  done
  wait
  declare -A status
  failed=0
  for target in "${targets[@]}"; do
    if [ "$(cat "$build/logs/$target.rc" 2>/dev/null)" = 0 ]; then status[$target]=ok; else status[$target]=FAILED; failed=1; fi
  done

  # ---- summary
  printf '\n%-16s %-7s %12s %8s %8s %8s\n' target result executions cov ft corpus
  for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    [ -f "$log" ] || : >"$log"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    last="$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1 || true)"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
    ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
    corp="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")"
    printf '%-16s %-7s %12s %8s %8s %8s\n' "$target" "${status[$target]}" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
  done
  if ((failed)); then
    for target in "${targets[@]}"; do
      [ "${status[$target]}" = ok ] && continue
      echo
      echo "---- $target: $(ls "$build/findings/$target" 2>/dev/null | tr '\n' ' ')"
      grep -E -A25 '^==[0-9]+==ERROR|runtime error|ALARM|out-of-memory|deadly signal|uncaught exception' \
        "$build/logs/$target.log" | head -40 || tail -30 "$build/logs/$target.log"
    done
    exit 1
  fi
}

main "$@"
