#!/usr/bin/env bash
# Fails when LICENSE or THIRD-PARTY-NOTICES.md is missing, or when a shared
# library that a built binary links (as ldd lists it, libraries pulled in by
# other libraries included) has no entry in THIRD-PARTY-NOTICES.md.
#
#   scripts/check-notices.sh [--notices FILE] [BINARY...]
#
# Without binaries it checks the VST3 plug-in, the LV2 plug-in, the Standalone
# and heftwerk-render of $BUILD_DIR (default: build/, Release artefacts).
# The notices name every library file they cover in backticks (`libFLAC.so.12`);
# a linked library counts as covered when a name there has the same stem, the
# part before ".so" (so a new version of a listed library passes, a new
# library does not). Exit status: 0 all covered, 1 something has no entry,
# 2 a file is missing or the check cannot run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NOTICES="$ROOT/THIRD-PARTY-NOTICES.md"
LICENSE_FILE="$ROOT/LICENSE"

binaries=()
while [ $# -gt 0 ]; do
  case "$1" in
    --notices) NOTICES="$2"; shift 2 ;;
    *) binaries+=("$1"); shift ;;
  esac
done
if [ "${#binaries[@]}" -eq 0 ]; then
  art="${BUILD_DIR:-$ROOT/build}/Heftwerk_artefacts/Release"
  binaries=("$art/VST3/Heftwerk.vst3/Contents/x86_64-linux/Heftwerk.so"
            "$art/LV2/Heftwerk.lv2/libHeftwerk.so"
            "$art/Standalone/Heftwerk"
            "${BUILD_DIR:-$ROOT/build}/tools/heftwerk-render")
fi

if [ ! -s "$LICENSE_FILE" ] || ! head -n 3 "$LICENSE_FILE" | grep -q "GNU AFFERO GENERAL PUBLIC LICENSE"; then
  echo "check-notices: $LICENSE_FILE is missing or is not the GNU AGPL text" >&2
  exit 2
fi
if [ ! -s "$NOTICES" ]; then
  echo "check-notices: $NOTICES is missing" >&2
  exit 2
fi
command -v ldd >/dev/null || { echo "check-notices: ldd is not installed" >&2; exit 2; }

# The stem of a library file name: libFLAC.so.12 -> libFLAC, ld-linux-x86-64.so.2 -> ld-linux-x86-64.
stem() { local n="${1##*/}"; printf '%s\n' "${n%%.so*}"; }

declare -A listed=()
while read -r name; do
  listed["$(stem "$name")"]=1
done < <(grep -o '`[^`]*\.so[.0-9]*`' "$NOTICES" | tr -d '`')

missing=0
for bin in "${binaries[@]}"; do
  if [ ! -f "$bin" ]; then
    echo "check-notices: $bin does not exist (build it first)" >&2
    exit 2
  fi
  if ! out=$(ldd "$bin" 2>&1); then
    echo "check-notices: ldd failed on $bin: $out" >&2
    exit 2
  fi
  if grep -q "not found" <<<"$out"; then
    echo "check-notices: $bin links libraries that are not installed:" >&2
    grep "not found" <<<"$out" >&2
    exit 2
  fi
  # "libfoo.so.1 => /path (0x...)", "/lib64/ld-linux-x86-64.so.2 (0x...)";
  # linux-vdso is the kernel's, not a file.
  while read -r lib; do
    case "$lib" in linux-vdso.so.*|linux-gate.so.*) continue ;; esac
    if [ -z "${listed[$(stem "$lib")]:-}" ]; then
      echo "check-notices: no entry for ${lib##*/} (linked by ${bin##*/}) in ${NOTICES##*/}"
      missing=1
    fi
  done < <(awk '$1 ~ /\.so/ {print $1}' <<<"$out")
done

if [ "$missing" -ne 0 ]; then
  exit 1
fi
echo "check-notices: LICENSE present; every library linked by ${#binaries[@]} binaries has an entry in ${NOTICES##*/}"
