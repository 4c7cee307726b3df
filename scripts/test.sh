#!/usr/bin/env bash
# Sets everything up, builds, and runs every test through ctest; then installs
# the Debian package, uses and removes it (scripts/package-check.sh); then the
# thread tests (the processor's, and the editor's few threaded ones) under
# ThreadSanitizer and the unit tests under Address- and
# UndefinedBehaviorSanitizer (HEFTWERK_SKIP_SANITIZERS=1 leaves those out).
# Last, each libFuzzer target runs for a bounded time on the committed corpus
# (HEFTWERK_FUZZ_SECONDS, 60 by default; HEFTWERK_SKIP_FUZZ=1 leaves it out).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
start=$(date +%s)

"$ROOT/scripts/check-boundaries.sh"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
# The virtual display the tests run on. -noreset: by default the server
# resets when its last client leaves, and a test connecting at that moment
# has its connection closed under it (its next write dies of SIGPIPE); the
# plug-ins' instances connect and leave many times a second.
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
export HEFTWERK_XVFB_ARGS="-screen 0 1280x1024x24 -noreset"

# Under a virtual display, so that the editor tests open real windows. A run
# that finds no test at all fails.
"${XVFB[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 --no-tests=error -j "${JOBS:-$(nproc)}"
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

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime,time_macros,pch_defines}"
SUPP="$ROOT/tests/sanitizers"
# The sanitizer trees build at -O1 with line tables only: half the compile
# time of -O2 -g (the framework's largest module: 180 s against 351 s), and
# reports still name file and line.
SAN_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

if [ -z "${HEFTWERK_SKIP_SANITIZERS:-}" ]; then
  # ThreadSanitizer: everything that runs more than one thread. This tree
  # builds only what it runs: the processor's tests and the editor's threaded
  # ones (a program of their three files, built in this tree alone).
  if [ ! -f "$ROOT/build-tsan/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja "${SAN_FLAGS[@]}" -DHEFTWERK_SANITIZE=thread -DHEFTWERK_BUILD_PLUGINS=OFF
  fi
  cmake --build "$ROOT/build-tsan" --target heftwerk-processor-tests heftwerk-editor-thread-tests --parallel "${JOBS:-$(nproc)}"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$SUPP/tsan.supp" \
    ctest --test-dir "$ROOT/build-tsan" -L processor --output-on-failure --timeout 600 --no-tests=error -j "${JOBS:-$(nproc)}"
  # The editor's tests whose echoes and restacks come from other threads, on a
  # virtual display (the rest of the editor's tests run on one thread).
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$SUPP/tsan.supp" \
    "${XVFB[@]}" "$ROOT/build-tsan/tests/heftwerk-editor-thread-tests" \
      --gtest_filter='Editor.OpensAndClosesWhileAudioRuns:EditorWindow.ManyEchoesBetweenTwoLoopTurnsCauseOneUpdate:OnScreenEditor.FocusStaysInTheNameFieldThroughRestacksFromOtherThreads'
  echo "test.sh: ThreadSanitizer run done after $(( $(date +%s) - start )) s"
fi

# One clang tree with Address- and UndefinedBehaviorSanitizer builds both the
# unit test programs and the libFuzzer targets (the product and the framework
# carry libFuzzer's coverage instrumentation too; see CMakeLists.txt).
if [ -z "${HEFTWERK_SKIP_SANITIZERS:-}" ] || [ -z "${HEFTWERK_SKIP_FUZZ:-}" ]; then
  if [ ! -f "$ROOT/build-asan/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja "${SAN_FLAGS[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DHEFTWERK_SANITIZE=address -DHEFTWERK_FUZZERS=ON -DHEFTWERK_BUILD_PLUGINS=OFF
  fi
fi

if [ -z "${HEFTWERK_SKIP_SANITIZERS:-}" ]; then
  # The unit tests (with leak checks), through ctest by label, in parallel;
  # the on-screen ones still run alone.
  cmake --build "$ROOT/build-asan" --target heftwerk-unit-tests --parallel "${JOBS:-$(nproc)}"
  ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$SUPP/lsan.supp" \
  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    "${XVFB[@]}" ctest --test-dir "$ROOT/build-asan" -L 'dsp|processor|presets|editor|tools' --output-on-failure \
      --timeout 600 --no-tests=error -j "${JOBS:-$(nproc)}"
  echo "test.sh: AddressSanitizer run done after $(( $(date +%s) - start )) s"
fi

if [ -z "${HEFTWERK_SKIP_FUZZ:-}" ]; then
  cmake --build "$ROOT/build-asan" --target heftwerk-fuzz-state heftwerk-fuzz-preset-library heftwerk-fuzz-audio-input \
    --parallel "${JOBS:-$(nproc)}"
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
  fuzz_failed=0
  running=0
  for target in state audio-input preset-library; do
    if [ "$running" -ge "${JOBS:-$(nproc)}" ]; then
      wait -n || fuzz_failed=1
      running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || fuzz_failed=1
    running=$((running - 1))
  done
  if [ "$fuzz_failed" != 0 ]; then
    echo "test.sh: a fuzz target failed (above)" >&2
    exit 1
  fi
  echo "test.sh: fuzzing done after $(( $(date +%s) - start )) s"
fi

echo "test.sh: all tests passed in $(( $(date +%s) - start )) s"
