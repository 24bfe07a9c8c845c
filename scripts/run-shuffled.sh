#!/usr/bin/env bash
# Runs every GoogleTest binary of a build as one process, its tests in a
# shuffled order, once per seed: a test that passes only in the order of its
# file, or alone in a process as CTest runs it, fails here. The binaries, their
# environment, working folder and time limits come from CTest's own list
# (ctest --show-only=json-v1); the player binaries (RESOURCE_LOCK player) run
# one at a time, as CTest runs them.
#
#   scripts/run-shuffled.sh [--build DIR] [--seeds "1 2 3"] [--jobs N] [binary...]
#
#   --build DIR   the build (default build/asan, made by scripts/run-tests.sh)
#   --seeds LIST  the shuffle seeds (default "1 2 3"); each binary runs once a
#                 seed
#   --jobs N      binaries at the same time (default: the cores)
#   binary...     only these binaries (file names, e.g. navbar_tests)
#
# Each run's output goes to DIR/shuffled/<binary>.<seed>.log; at the end a
# line per failed run names the tests that failed, with the command that
# repeats it. Fails when any run fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/asan"
seeds="1 2 3"
jobs="$(nproc)"
only=()
while (($#)); do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --seeds) seeds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,19p' "${BASH_SOURCE[0]}"; exit 0 ;;
    -*) echo "run-shuffled: unknown option \"$1\"" >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
  esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "run-shuffled: no tests in $build (scripts/run-tests.sh builds them)" >&2; exit 2; }

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir "$build" --show-only=json-v1 >"$build/ctest-tests.json"
exec python3 - "$build" "$seeds" "$jobs" "${only[@]}" <<'PY'
import json, os, re, subprocess, sys, time, threading

build, seeds, jobs = sys.argv[1], sys.argv[2].split(), int(sys.argv[3])
only = set(sys.argv[4:])
tests = json.load(open(os.path.join(build, "ctest-tests.json")))["tests"]

# The binaries: a test whose command is a GoogleTest binary, alone or with a
# --gtest_filter of its own (a suite of it), stands for its binary.
binaries = {}
for test in tests:
    command = test.get("command") or []
    if not command or not os.path.isfile(command[0]) or command[0].endswith(".sh"):
        continue
    exe = command[0]
    if os.path.basename(exe) in ("sh", "bash", "env", "cmake", "ctest"):
        continue
    if any(not a.startswith("--gtest_") for a in command[1:]):
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    entry = binaries.setdefault(exe, {"env": {}, "cwd": None, "timeout": 0.0, "lock": False, "count": 0})
    for item in props.get("ENVIRONMENT", []):
        name, _, value = item.partition("=")
        entry["env"][name] = value
    # ENVIRONMENT_MODIFICATION: NAME=op:value, applied in order after
    # ENVIRONMENT, as CTest applies it.
    for item in props.get("ENVIRONMENT_MODIFICATION", []):
        var, _, change = item.partition("=")
        op, _, value = change.partition(":")
        have = entry["env"].get(var, os.environ.get(var))
        if op == "set":
            entry["env"][var] = value
        elif op in ("unset", "reset"):
            entry["env"][var] = None if op == "unset" else os.environ.get(var)
        elif op.startswith("string_") or op.startswith("path_list_") or op.startswith("cmake_list_"):
            sep = {"string": "", "path_list": os.pathsep, "cmake_list": ";"}[op.rsplit("_", 1)[0]]
            if have:
                value = have + sep + value if op.endswith("append") else value + sep + have
            entry["env"][var] = value
    entry["cwd"] = entry["cwd"] or props.get("WORKING_DIRECTORY")
    entry["count"] += 1
    # A binary run whole keeps its own limit; one run test by test gets
    # the sum of its tests' limits, at most an hour.
    entry["timeout"] = min(3600.0, entry["timeout"] + float(props.get("TIMEOUT", 1500)))
    if "player" in (props.get("RESOURCE_LOCK") or []):
        entry["lock"] = True

if only:
    binaries = {exe: e for exe, e in binaries.items() if os.path.basename(exe) in only}
    missing = only - {os.path.basename(exe) for exe in binaries}
    if missing:
        sys.exit("run-shuffled: no such test binary: " + " ".join(sorted(missing)))
if not binaries:
    sys.exit("run-shuffled: no test binaries")

logs = os.path.join(build, "shuffled")
os.makedirs(logs, exist_ok=True)
runs = [(exe, seed) for seed in seeds for exe in sorted(binaries, key=lambda e: (not binaries[e]["lock"], e))]
results = []
lock = threading.Lock()

def run(exe, seed):
    entry = binaries[exe]
    name = os.path.basename(exe)
    log = os.path.join(logs, f"{name}.{seed}.log")
    env = dict(os.environ)
    for var, value in entry["env"].items():
        if value is None:
            env.pop(var, None)
        else:
            env[var] = value
    command = [exe, "--gtest_shuffle", f"--gtest_random_seed={seed}"]
    start = time.time()
    try:
        with open(log, "w") as out:
            status = subprocess.run(command, cwd=entry["cwd"] or os.path.dirname(exe), env=env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=entry["timeout"]).returncode
    except subprocess.TimeoutExpired:
        status = "timeout"
    seconds = time.time() - start
    text = open(log, errors="replace").read()
    failed = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+)(?: \(| ,|$)", text, re.M)))
    ran = re.search(r"^\[==========\] (\d+) tests? from .* ran\.", text, re.M)
    with lock:
        results.append((name, seed, status, seconds, failed, ran.group(1) if ran else "?"))
        verdict = "ok" if status == 0 else f"FAILED ({status})"
        print(f"run-shuffled: {name} seed {seed}: {verdict}, {ran.group(1) if ran else '?'} tests, {seconds:.0f} s",
              flush=True)

# At most `jobs` runs at once, and one player binary at a time: the next
# run is the first waiting one that may start.
cond = threading.Condition()
running = {"count": 0, "player": False}

def worker(exe, seed):
    try:
        run(exe, seed)
    finally:
        with cond:
            running["count"] -= 1
            if binaries[exe]["lock"]:
                running["player"] = False
            cond.notify_all()

pending = list(runs)
threads = []
with cond:
    while pending:
        pick = None
        if running["count"] < jobs:
            pick = next((r for r in pending if not (binaries[r[0]]["lock"] and running["player"])), None)
        if pick is None:
            cond.wait()
            continue
        pending.remove(pick)
        running["count"] += 1
        if binaries[pick[0]]["lock"]:
            running["player"] = True
        t = threading.Thread(target=worker, args=pick)
        t.start()
        threads.append(t)
for t in threads:
    t.join()

bad = [r for r in results if r[2] != 0]
for name, seed, status, seconds, failed, ran in sorted(bad):
    exe = next(e for e in binaries if os.path.basename(e) == name)
    print(f"run-shuffled: {name} seed {seed} failed ({status}): {' '.join(failed) or 'see the log'}")
    print(f"  repeat: {exe} --gtest_shuffle --gtest_random_seed={seed}   (log {logs}/{name}.{seed}.log)")
print(f"run-shuffled: {len(results) - len(bad)} runs passed, {len(bad)} failed "
      f"({len(binaries)} binaries, seeds {' '.join(seeds)})")
sys.exit(1 if bad else 0)
PY
