#!/usr/bin/env bash
# Installs the Debian package on this machine, uses what it installed, purges
# it and checks that nothing it installed is left behind:
# - installs build/package/heftwerk_<version>_<arch>.deb with apt-get (which
#   installs the dependencies its Depends field names), building it first
#   (the package target) when it is missing or older than the built binaries;
# - every installed program and plug-in finds all its shared libraries;
# - /usr/bin/heftwerk-render renders a preset onto the generated demo signal,
#   bit for bit what the built renderer makes of it;
# - the host tests load the installed VST3 and LV2 bundles
#   (/usr/lib/vst3/Heftwerk.vst3, /usr/lib/lv2/Heftwerk.lv2) instead of the
#   built ones;
# - after `apt-get purge`, no file or folder the package brought is there and
#   the folders that were there before still are.
# Needs root, or sudo without a password (it never asks for one). Refuses to
# run when the package is installed already, so it never removes a copy that
# someone installed on purpose.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
start=$(date +%s)

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo > /dev/null && sudo -n true 2> /dev/null; then
  SUDO=(sudo -n)
else
  echo "package-check: installing the package needs root or sudo without a password; run this as root" \
       "(HEFTWERK_SKIP_PACKAGE_CHECK=1 leaves it out of scripts/test.sh)" >&2
  exit 2
fi
# Whether dpkg has the package in any state but "not installed".
package_present() {
  local status
  status=$(dpkg-query -W -f='${Status}' heftwerk 2> /dev/null) || return 1
  [[ "$status" != *not-installed ]]
}
if package_present; then
  echo "package-check: the heftwerk package is installed on this machine already; remove it first" \
       "(apt-get purge heftwerk): this check installs and purges it" >&2
  exit 2
fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
deb="$BUILD_DIR/package/heftwerk_${version}_$(dpkg --print-architecture).deb"
stale=1
if [ -f "$deb" ] && [ -z "$(find "$BUILD_DIR/Heftwerk_artefacts" "$BUILD_DIR/tools" "$BUILD_DIR/package-files" \
                            -type f -newer "$deb" -print -quit)" ]; then
  stale=0
fi
if [ "$stale" = 1 ]; then
  echo "package-check: building the package"
  cmake --build "$BUILD_DIR" --target package
fi
echo "package-check: installing $deb"

scratch=$(mktemp -d)
chmod 755 "$scratch"
cleanup() {
  if package_present; then
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq heftwerk > /dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# What is there before: each path the package holds, and whether it exists.
dpkg-deb -c "$deb" | awk '{ path = $6; sub(/^\./, "", path); sub(/\/$/, "", path); if (path != "") print path }' \
  | sort -u > "$scratch/paths"
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done < "$scratch/paths" > "$scratch/before"

"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
dpkg-query -W -f='${Status} ${Version}\n' heftwerk

failures=0
fail() { echo "package-check: $*" >&2; failures=$((failures + 1)); }

# Every ELF file it installed resolves its libraries.
while IFS= read -r path; do
  [ -f "$path" ] && head -c 4 "$path" | grep -q ELF || continue
  missing=$(ldd "$path" 2>&1 | grep 'not found' || true)
  [ -z "$missing" ] || fail "$path: $missing"
done < "$scratch/paths"

# A render with the installed renderer, against the built one.
home="$scratch/home"
mkdir -p "$home"
HOME="$home" /usr/bin/heftwerk-render -q --preset "Factory/Tape Crunch" "$scratch/installed.wav"
HOME="$home" "$BUILD_DIR/tools/heftwerk-render" -q --preset "Factory/Tape Crunch" "$scratch/built.wav"
if [ ! -s "$scratch/installed.wav" ]; then
  fail "/usr/bin/heftwerk-render wrote no file"
elif ! cmp -s "$scratch/installed.wav" "$scratch/built.wav"; then
  fail "/usr/bin/heftwerk-render's render differs from the built renderer's"
else
  echo "package-check: /usr/bin/heftwerk-render rendered $(stat -c %s "$scratch/installed.wav") bytes, the same as the built renderer"
fi

# The installed plug-ins through the host tests.
host_tests=$(find "$BUILD_DIR/tests" -path '*heftwerk-host-tests_artefacts/*' -name heftwerk-host-tests -type f | head -n1)
if [ -z "$host_tests" ]; then
  fail "no heftwerk-host-tests in $BUILD_DIR/tests"
else
  HEFTWERK_VST3_BUNDLE=/usr/lib/vst3/Heftwerk.vst3 HEFTWERK_LV2_BUNDLE=/usr/lib/lv2/Heftwerk.lv2 \
    xvfb-run -a -s "${HEFTWERK_XVFB_ARGS:--screen 0 1280x1024x24 -noreset}" "$host_tests" --gtest_filter='Formats/HostLayer.*' \
    || fail "the host tests failed on the installed plug-ins"
fi

# Remove it, and look for anything left.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq heftwerk
if package_present; then
  fail "dpkg still lists heftwerk after the purge"
fi
while IFS= read -r path; do
  if grep -qxF -- "$path" "$scratch/before"; then
    [ -e "$path" ] || fail "$path was there before the install and is gone"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left after the purge"
  fi
done < "$scratch/paths"

if [ "$failures" -gt 0 ]; then
  echo "package-check: $failures problem(s)" >&2
  exit 1
fi
echo "package-check: installed, used and purged $(basename "$deb") in $(( $(date +%s) - start )) s;" \
     "$(grep -cv -xFf "$scratch/before" "$scratch/paths") paths it brought are gone again"
