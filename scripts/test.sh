#!/usr/bin/env bash
# Sets everything up, builds, and runs every test through ctest; then installs
# the Debian package, uses and removes it (scripts/package-check.sh); then the
# thread tests (the processor's, and the editor's few threaded ones) under
# ThreadSanitizer and the unit tests under Address- and
# UndefinedBehaviorSanitizer (HEFTWERK_SKIP_SANITIZERS=1 leaves those out).
# Last, each libFuzzer target runs for a bounded time on the committed corpus
# (HEFTWERK_FUZZ_SECONDS, 60 by default; HEFTWERK_SKIP_FUZZ=1 leaves it out).
#
# The sanitizer trees build in the background, at the lowest priority, from
# the moment the main tree is built: they take the cores the main tests,
# the Standalone's smoke test and the package check leave idle, and each
# sanitizer stage waits for its own tree.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
start=$(date +%s)

"$ROOT/scripts/check-boundaries.sh"
"$ROOT/scripts/setup.sh"
echo "test.sh: set-up done after $(( $(date +%s) - start )) s"
"$ROOT/scripts/build.sh"
echo "test.sh: main tree built after $(( $(date +%s) - start )) s"

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime,time_macros,pch_defines}"
SUPP="$ROOT/tests/sanitizers"
JOBS="${JOBS:-$(nproc)}"
SAN_WORK="$(mktemp -d)"
WANT_TSAN=""; WANT_ASAN=""; WANT_FUZZ=""
if [ -z "${HEFTWERK_SKIP_SANITIZERS:-}" ]; then WANT_TSAN=1; WANT_ASAN=1; fi
if [ -z "${HEFTWERK_SKIP_FUZZ:-}" ]; then WANT_FUZZ=1; fi
export ROOT SAN_WORK JOBS WANT_TSAN WANT_ASAN WANT_FUZZ

# The background builds: the ThreadSanitizer tree, then the clang tree of
# AddressSanitizer + UBSan with the fuzz targets. Each writes its log and,
# when it ends, its exit status, which the stage that needs it waits for.
sanitizer_builds() {
  # A session of its own is a scheduling group of its own too (the kernel's
  # autogroups), whose share of the processor its members' niceness does not
  # lower: the group as a whole goes to the lowest priority.
  echo 19 >/proc/self/autogroup 2>/dev/null || true
  # At -O1 with line tables only: half the compile time of -O2 -g (the
  # framework's largest module: 180 s against 351 s), and reports still name
  # file and line.
  local -a flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  local status
  if [ -n "$WANT_TSAN" ]; then
    # ThreadSanitizer: everything that runs more than one thread. This tree
    # builds only what it runs: the processor's tests, the live level curve's
    # and the editor's threaded ones (a program of their four files, built in this tree alone).
    {
      { [ -f "$ROOT/build-tsan/build.ninja" ] \
          || cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja "${flags[@]}" -DHEFTWERK_SANITIZE=thread -DHEFTWERK_BUILD_PLUGINS=OFF; } \
        && cmake --build "$ROOT/build-tsan" --target heftwerk-processor-tests heftwerk-analysis-tests heftwerk-editor-thread-tests --parallel "$JOBS"
    } >"$SAN_WORK/tsan.log" 2>&1
    status=$?
    echo "$status" >"$SAN_WORK/tsan.status"
  fi
  if [ -n "$WANT_ASAN$WANT_FUZZ" ]; then
    # One clang tree with Address- and UndefinedBehaviorSanitizer builds both
    # the unit test programs and the libFuzzer targets (the product and the
    # framework carry libFuzzer's coverage instrumentation too; see CMakeLists.txt).
    local -a targets=()
    [ -n "$WANT_ASAN" ] && targets+=(heftwerk-unit-tests)
    [ -n "$WANT_FUZZ" ] && targets+=(heftwerk-fuzz-state heftwerk-fuzz-preset-library heftwerk-fuzz-audio-input)
    {
      { [ -f "$ROOT/build-asan/build.ninja" ] \
          || cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja "${flags[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
               -DHEFTWERK_SANITIZE=address -DHEFTWERK_FUZZERS=ON -DHEFTWERK_BUILD_PLUGINS=OFF; } \
        && cmake --build "$ROOT/build-asan" --target "${targets[@]}" --parallel "$JOBS"
    } >"$SAN_WORK/asan.log" 2>&1
    status=$?
    echo "$status" >"$SAN_WORK/asan.status"
  fi
}
export -f sanitizer_builds

# Waits for one background build; shows its log and fails the run when it failed.
wait_for_build() {
  local name=$1
  while [ ! -f "$SAN_WORK/$name.status" ]; do
    if ! kill -0 "$SAN_PID" 2>/dev/null && [ ! -f "$SAN_WORK/$name.status" ]; then
      echo "test.sh: the background build of $name ended without a status" >&2
      exit 1
    fi
    sleep 1
  done
  cat "$SAN_WORK/$name.log"
  if [ "$(cat "$SAN_WORK/$name.status")" != 0 ]; then
    echo "test.sh: the $name tree failed to build (above)" >&2
    exit 1
  fi
  echo "test.sh: $name tree built after $(( $(date +%s) - start )) s"
}

SAN_PID=""
stop_background() {
  if [ -n "$SAN_PID" ]; then kill -- -"$SAN_PID" 2>/dev/null || true; fi
  rm -rf "$SAN_WORK"
}
trap stop_background EXIT
if [ -n "$WANT_TSAN$WANT_ASAN$WANT_FUZZ" ]; then
  # A session of its own (so that it and everything it starts can be ended
  # together), at the lowest priority.
  setsid nice -n 19 bash -c sanitizer_builds </dev/null &
  SAN_PID=$!
fi
# The virtual display the tests run on. -noreset: by default the server
# resets when its last client leaves, and a test connecting at that moment
# has its connection closed under it (its next write dies of SIGPIPE); the
# plug-ins' instances connect and leave many times a second.
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
export HEFTWERK_XVFB_ARGS="-screen 0 1280x1024x24 -noreset"

# Under a virtual display, so that the editor tests open real windows. A run
# that finds no test at all fails.
"${XVFB[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 --no-tests=error -j "$JOBS"
# The real window: the Standalone driven by xdotool (screenshots to a scratch folder).
SMOKE_OUT="$(mktemp -d)"
OUT="$SMOKE_OUT" "$ROOT/scripts/editor-smoke.sh"
rm -rf "$SMOKE_OUT"
echo "test.sh: main build and tests done after $(( $(date +%s) - start )) s"

# The Debian package (ctest's Package.* tests built and checked it): installed
# on this machine, used and purged again. Needs root or password-less sudo;
# HEFTWERK_SKIP_PACKAGE_CHECK=1 leaves it out.
if [ -z "${HEFTWERK_SKIP_PACKAGE_CHECK:-}" ]; then
  BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/package-check.sh"
  echo "test.sh: package check done after $(( $(date +%s) - start )) s"
fi

if [ -n "$WANT_TSAN" ]; then
  wait_for_build tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$SUPP/tsan.supp" \
    ctest --test-dir "$ROOT/build-tsan" -L 'processor|analysis' --output-on-failure --timeout 600 --no-tests=error -j "$JOBS"
  # The editor's tests whose echoes and restacks come from other threads, and the
  # curve panel with its analyser's thread in the real window, on a
  # virtual display (the rest of the editor's tests run on one thread).
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$SUPP/tsan.supp" \
    "${XVFB[@]}" "$ROOT/build-tsan/tests/heftwerk-editor-thread-tests" \
      --gtest_filter='Editor.OpensAndClosesWhileAudioRuns:EditorWindow.ManyEchoesBetweenTwoTicksCauseOneUpdate:OnScreenEditor.FocusStaysInTheNameFieldThroughRestacksFromOtherThreads:OnScreenCurve.*'
  echo "test.sh: ThreadSanitizer run done after $(( $(date +%s) - start )) s"
fi

if [ -n "$WANT_ASAN$WANT_FUZZ" ]; then
  wait_for_build asan
fi

if [ -n "$WANT_ASAN" ]; then
  # The unit tests (with leak checks), through ctest by label, in parallel;
  # the on-screen ones still run alone.
  ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$SUPP/lsan.supp" \
  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    "${XVFB[@]}" ctest --test-dir "$ROOT/build-asan" -L 'dsp|processor|presets|analysis|editor|tools' --output-on-failure \
      --timeout 600 --no-tests=error -j "$JOBS"
  echo "test.sh: AddressSanitizer run done after $(( $(date +%s) - start )) s"
fi

if [ -n "$WANT_FUZZ" ]; then
  # Each target runs on a core of its own, as many at once as there are
  # cores; each one's output is shown when it ends.
  fuzz_one() {
    local target=$1 dict="$ROOT/tests/fuzz/state.dict" scratch status
    # The audio input target has its own dictionary (chunk names of the file formats).
    if [ "$target" = audio-input ]; then dict="$ROOT/tests/fuzz/audio.dict"; fi
    # New inputs go to a scratch folder, so the committed corpus stays as it is;
    # a crash leaves its input in build-asan/ and fails the run. A fixed seed
    # makes the run repeatable (HEFTWERK_FUZZ_SEED changes it): longer runs with
    # fresh seeds look for new faults, this one for regressions.
    scratch=$(mktemp -d)
    status=0
    ASAN_OPTIONS="abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
      "$ROOT/build-asan/tests/heftwerk-fuzz-$target" -max_total_time="${HEFTWERK_FUZZ_SECONDS:-60}" \
        -seed="${HEFTWERK_FUZZ_SEED:-1}" -timeout=30 -dict="$dict" -artifact_prefix="$ROOT/build-asan/crash-$target-" \
        -print_final_stats=1 "$scratch" "$ROOT/tests/fuzz/corpus/$target" >"$scratch.log" 2>&1 || status=$?
    echo "test.sh: fuzz target $target (exit $status):"
    cat "$scratch.log"
    rm -rf "$scratch" "$scratch.log"
    return "$status"
  }
  # As many at once as there are cores, each batch waited for by its own
  # process ids.
  fuzz_failed=0
  fuzz_targets=(state audio-input preset-library)
  for ((first = 0; first < ${#fuzz_targets[@]}; first += JOBS)); do
    pids=()
    for target in "${fuzz_targets[@]:first:JOBS}"; do
      fuzz_one "$target" &
      pids+=("$!")
    done
    for pid in "${pids[@]}"; do
      wait "$pid" || fuzz_failed=1
    done
  done
  if [ "$fuzz_failed" != 0 ]; then
    echo "test.sh: a fuzz target failed (above)" >&2
    exit 1
  fi
  echo "test.sh: fuzzing done after $(( $(date +%s) - start )) s"
fi

echo "test.sh: all tests passed in $(( $(date +%s) - start )) s"
