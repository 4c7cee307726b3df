#!/usr/bin/env bash
# Installs every system package the build, the tests and the tools need, and
# fetches the JUCE 8 source tree into a cache folder outside the clone.
# Safe to run again: each step is skipped when its result is already there.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
CACHE_ROOT="${HEFTWERK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/heftwerk}"
JUCE_DIR="${HEFTWERK_JUCE_DIR:-$CACHE_ROOT/juce-8.0.6}"

PACKAGES=(
  build-essential cmake ninja-build pkgconf ccache git ca-certificates
  dpkg-dev xz-utils patch
  libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libpng-dev libjpeg-dev zlib1g-dev
  libflac-dev libvorbis-dev libogg-dev
  libjack-jackd2-dev jackd2 procps
  libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core
  xdotool imagemagick
  clang libclang-rt-14-dev
  libsleef-dev
  file help2man lintian desktop-file-utils man-db
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: system packages present"
fi

FONT_DIR="${HEFTWERK_FONT_DIR:-$CACHE_ROOT/fonts}"
FONT_FILES=(Montserrat-Medium.ttf Montserrat-Light.ttf Montserrat-Bold.ttf LeagueSpartan-Black.otf)

have_juce=0; have_fonts=1
[ -f "$JUCE_DIR/CMakeLists.txt" ] && have_juce=1
for f in "${FONT_FILES[@]}"; do [ -f "$FONT_DIR/$f" ] || have_fonts=0; done
[ "$have_juce" = 1 ] && echo "setup: JUCE at $JUCE_DIR"
[ "$have_fonts" = 1 ] && echo "setup: fonts at $FONT_DIR"
if [ "$have_juce" = 1 ] && [ "$have_fonts" = 1 ]; then
  exit 0
fi

# JUCE 8 and the Montserrat font package are only in the next Debian release.
# JUCE's source package builds here (its binary packages need a newer glibc)
# and the font package holds architecture-independent files only, so add an
# entry for that suite that reuses the mirror and keyring of the bookworm
# entry, pinned low so nothing else is taken from it, download the verified
# packages, and drop the entry again.
SRC_LIST=/etc/apt/sources.list.d/heftwerk-trixie.sources
PIN=/etc/apt/preferences.d/heftwerk-trixie
uri=""; keyring=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  [ "$f" = "$SRC_LIST" ] && continue
  # Stanzas are separated by blank lines; take the one whose Suites names bookworm.
  read -r uri keyring < <(awk -v RS= '/Suites:[^\n]*bookworm([ \n]|$)/ && !/security/ {
      u=""; k="";
      n=split($0, L, "\n");
      for (i=1;i<=n;i++) { if (L[i] ~ /^URIs:/) { sub(/^URIs:[ ]*/, "", L[i]); split(L[i], a, " "); u=a[1] }
                           if (L[i] ~ /^Signed-By:/) { sub(/^Signed-By:[ ]*/, "", L[i]); k=L[i] } }
      if (u != "") { print u, k; exit } }' "$f") || true
  [ -n "$uri" ] && break
done
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
  uri=$(awk '$1=="deb" && $3 ~ /^bookworm$/ && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list)
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
fi
if [ -z "$uri" ]; then
  echo "setup: no Debian bookworm entry found in the apt sources; set HEFTWERK_JUCE_DIR to a JUCE 8 checkout and HEFTWERK_FONT_DIR to a folder with ${FONT_FILES[*]}" >&2
  exit 1
fi

cleanup() { $SUDO rm -f "$SRC_LIST" "$PIN" /etc/apt/sources.list.d/heftwerk-juce-src.sources /etc/apt/preferences.d/heftwerk-juce-src; }
trap cleanup EXIT
{
  echo "Types: deb deb-src"
  echo "URIs: $uri"
  echo "Suites: trixie"
  echo "Components: main"
  [ -n "$keyring" ] && echo "Signed-By: $keyring"
} | $SUDO tee "$SRC_LIST" >/dev/null
printf 'Package: *\nPin: release n=trixie\nPin-Priority: 100\n' | $SUDO tee "$PIN" >/dev/null
$SUDO apt-get update -qq

mkdir -p "$CACHE_ROOT"
if [ "$have_juce" = 0 ]; then
  work=$(mktemp -d "$CACHE_ROOT/juce-src.XXXXXX")
  chmod 755 "$work"
  ( cd "$work" && apt-get source --download-only "juce=$JUCE_VERSION" \
    && dpkg-source -x "juce_${JUCE_VERSION}.dsc" unpacked )
  rm -rf "$JUCE_DIR"
  mv "$work/unpacked" "$JUCE_DIR"
  rm -rf "$work"
  echo "setup: JUCE at $JUCE_DIR"
fi

# The typefaces the editor embeds: Montserrat (trixie) and League Spartan
# Black (bookworm), which the editor loads under the family name "Jost".
if [ "$have_fonts" = 0 ]; then
  work=$(mktemp -d "$CACHE_ROOT/fonts.XXXXXX")
  chmod 755 "$work"
  ( cd "$work" && apt-get download fonts-montserrat/trixie fonts-league-spartan/bookworm )
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  mkdir -p "$FONT_DIR"
  for f in "${FONT_FILES[@]}"; do
    src=$(find "$work/root/usr/share/fonts" -name "$f" -print -quit)
    [ -n "$src" ] || { echo "setup: $f missing from the font packages" >&2; exit 1; }
    cp "$src" "$FONT_DIR/$f"
  done
  cp "$work/root/usr/share/doc/fonts-montserrat/copyright" "$FONT_DIR/Montserrat.copyright"
  cp "$work/root/usr/share/doc/fonts-league-spartan/copyright" "$FONT_DIR/LeagueSpartan.copyright"
  rm -rf "$work"
  echo "setup: fonts at $FONT_DIR"
fi
cleanup
$SUDO apt-get update -qq || true
