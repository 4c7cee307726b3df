#!/usr/bin/env bash
# Checks a built Debian package without installing it:
#   check-package.sh [--files TABLE] [--version VERSION] PACKAGE.deb
# - its files are exactly the paths of TABLE (tests/package/expected-files.txt;
#   "@vst3-arch@" stands for the VST3 bundle's architecture folder), owned by
#   root, programs executable and everything else not;
# - its control fields: name, version, architecture, maintainer, section, and a
#   Depends field that names the package of every shared library that the
#   binaries in it link (as this machine resolves them);
# - the desktop entry passes desktop-file-validate, runs a program of the
#   package and has an icon of the right pixel size in every size folder;
# - every program has a manual page, and every manual page renders with man
#   (no warnings; NAME and SYNOPSIS sections, the NAME line naming the page);
# - the copyright file is in Debian's machine-readable format and carries the
#   licence, and the changelog is there.
# Prints each problem found and exits 1 when there was one.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TABLE="$ROOT/tests/package/expected-files.txt"
VERSION=""
while [ $# -gt 1 ]; do
  case "$1" in
    --files) TABLE="$2"; shift 2 ;;
    --version) VERSION="$2"; shift 2 ;;
    *) echo "check-package: unknown option $1" >&2; exit 2 ;;
  esac
done
DEB="${1:?usage: check-package.sh [--files TABLE] [--version VERSION] PACKAGE.deb}"
[ -f "$DEB" ] || { echo "check-package: no package at $DEB" >&2; exit 2; }

problems=0
problem() { echo "check-package: $*"; problems=$((problems + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$DEB" "$work/root" || { echo "check-package: cannot unpack $DEB" >&2; exit 2; }

# Files: the table against the archive's listing (directories aside).
arch_dir="$(uname -m)-linux"
grep -v '^[[:space:]]*\(#\|$\)' "$TABLE" | sed "s/@vst3-arch@/$arch_dir/g" | sort -u > "$work/expected"
dpkg-deb -c "$DEB" > "$work/listing"
awk '$1 !~ /^d/ { path = $6; for (i = 7; i <= NF; i++) path = path " " $i; sub(/^\./, "", path); print path }' \
  "$work/listing" | sed 's/ -> .*//' | sort -u > "$work/actual"
while IFS= read -r path; do problem "missing from the package: $path"; done \
  < <(comm -23 "$work/expected" "$work/actual")
while IFS= read -r path; do problem "not in the table: $path"; done \
  < <(comm -13 "$work/expected" "$work/actual")
while read -r owner path; do
  problem "${path#.} is owned by $owner, not root/root"
done < <(awk '$2 != "root/root" { print $2, $6 }' "$work/listing")
while IFS= read -r message; do problem "$message"; done < <(awk '
  $1 ~ /^[dl]/ { next }
  { path = $6; sub(/^\./, "", path)
    want = (path ~ /^\/usr\/bin\//) ? "-rwxr-xr-x" : "-rw-r--r--"
    if ($1 != want) print path " has mode " $1 ", not " want }' "$work/listing")

# Control fields.
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = heftwerk ] || problem "Package is '$(field Package)', not heftwerk"
if [ -n "$VERSION" ] && [ "$(field Version)" != "$VERSION" ]; then
  problem "Version is '$(field Version)', not $VERSION"
fi
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || problem "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || problem "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Section)" = sound ] || problem "Section is '$(field Section)', not sound"
[ "$(field Description | wc -l)" -gt 3 ] || problem "Description has no long description"
depends="$(field Depends)"
[ -n "$depends" ] || problem "no Depends field"
# Every linked library's package, as this machine resolves the library.
declare -A needed_by=()
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q 'ELF' || continue
  while IFS= read -r lib; do
    needed_by["$lib"]="${file#"$work/root"}"
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
done < <(find "$work/root" -type f -print0)
[ "${#needed_by[@]}" -gt 0 ] || problem "no binary in the package links a shared library"
# dpkg knows a file by the path its package gave (/lib or /usr/lib), so each
# library is looked up under its resolved and its linked path, all in one query.
declare -A lib_path=()
candidates=()
for lib in "${!needed_by[@]}"; do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|AArch64|64bit/ { print $NF; exit }')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
  if [ -z "$path" ]; then
    problem "$lib (linked by ${needed_by[$lib]}) is not a library of this machine"
    continue
  fi
  real=$(readlink -f "$path")
  lib_path["$lib"]="$real ${real#/usr} $path"
  candidates+=("$real" "${real#/usr}" "$path")
done
declare -A owner_of=()
while IFS= read -r line; do
  owner_of["${line#*: }"]="${line%%[:,]*}"
done < <(dpkg -S "${candidates[@]}" 2> /dev/null | grep -v '^diversion')
for lib in "${!lib_path[@]}"; do
  owner=""
  for candidate in ${lib_path[$lib]}; do
    owner="${owner_of[$candidate]:-}"
    [ -n "$owner" ] && break
  done
  owner_re=$(sed 's/[+.]/\\&/g' <<< "$owner")
  if [ -z "$owner" ]; then
    problem "no Debian package owns ${lib_path[$lib]##* } ($lib, linked by ${needed_by[$lib]})"
  elif ! grep -Eq "(^|[,|] *)$owner_re( |,|$)" <<< "$depends"; then
    problem "Depends lacks $owner (for $lib, linked by ${needed_by[$lib]})"
  fi
done
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<< "$depends" || problem "Depends has no versioned libc6: $depends"

# Desktop entry and icons.
desktop="$work/root/usr/share/applications/heftwerk.desktop"
if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || problem "desktop-file-validate: $out"
  [ -z "$out" ] || problem "desktop-file-validate: $out"
  exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$work/root/usr/bin/$exec_cmd" ] || problem "the desktop entry runs '$exec_cmd', which is not in /usr/bin of the package"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  found=0
  for png in "$work"/root/usr/share/icons/hicolor/*/apps/"$icon".png; do
    [ -f "$png" ] || continue
    found=$((found + 1))
    dir_size=$(basename "$(dirname "$(dirname "$png")")")
    pixels=$(file -b "$png" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
    [ "$pixels" = "$dir_size" ] || problem "${png#"$work/root"} is ${pixels:-not a PNG}, not $dir_size"
  done
  [ "$found" -gt 0 ] || problem "no hicolor icon named '$icon'"
fi

# Manual pages.
for program in "$work"/root/usr/bin/*; do
  [ -e "$program" ] || continue
  name=$(basename "$program")
  [ -f "$work/root/usr/share/man/man1/$name.1.gz" ] || problem "no manual page for /usr/bin/$name"
done
for page in "$work"/root/usr/share/man/man1/*; do
  [ -e "$page" ] || continue
  name=$(basename "$page" .1.gz)
  gzip -t "$page" 2>/dev/null || problem "${page#"$work/root"} is not gzip-compressed"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2> "$work/man-warnings" | col -bx)
  [ -s "$work/man-warnings" ] && problem "man warns about ${page#"$work/root"}: $(head -n3 "$work/man-warnings")"
  [ -n "$text" ] || { problem "${page#"$work/root"} renders empty"; continue; }
  grep -q '^NAME$' <<< "$text" || problem "${page#"$work/root"} has no NAME section"
  grep -q '^SYNOPSIS$' <<< "$text" || problem "${page#"$work/root"} has no SYNOPSIS section"
  grep -A1 '^NAME$' <<< "$text" | tail -n1 | grep -Eq "^ +$name +- +[a-z]" \
    || problem "${page#"$work/root"}: the NAME line does not read '$name - ...'"
done

# Copyright and changelog.
copyright="$work/root/usr/share/doc/heftwerk/copyright"
if [ -f "$copyright" ]; then
  head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || problem "the copyright file does not start with the machine-readable Format line"
  grep -qx 'License: AGPL-3+' "$copyright" || problem "the copyright file has no AGPL-3+ licence paragraph"
  grep -q 'GNU AFFERO GENERAL PUBLIC LICENSE' "$copyright" || problem "the copyright file lacks the AGPL text"
fi
if [ -f "$work/root/usr/share/doc/heftwerk/changelog.gz" ]; then
  zcat "$work/root/usr/share/doc/heftwerk/changelog.gz" | head -n1 | grep -q "^heftwerk ($(field Version))" \
    || problem "the changelog's first entry is not for version $(field Version)"
fi

if [ "$problems" -gt 0 ]; then
  echo "check-package: $problems problem(s) in $DEB"
  exit 1
fi
echo "check-package: $DEB is as expected ($(wc -l < "$work/actual") files; Depends: $depends)"
