#!/usr/bin/env bash
# Installs the built tree into a scratch folder with both layouts and compares
# the files each install wrote with the package's table
# (tests/package/expected-files.txt, written for the prefix /usr):
#   check-install.sh BUILD_DIR SCRATCH
# - `cmake --install BUILD_DIR --prefix SCRATCH/system`: the system layout,
#   the table's paths below the prefix instead of /usr;
# - with HOME=SCRATCH/home and that folder as the prefix: the per-user layout,
#   /usr/lib/vst3 -> ~/.vst3, /usr/lib/lv2 -> ~/.lv2, /usr/bin -> ~/.local/bin,
#   /usr/share -> ~/.local/share;
# and that the tree's default prefix is the home folder it was configured in,
# so a plain `cmake --install` installs for the user.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$1"
SCRATCH="$2"
table="$ROOT/tests/package/expected-files.txt"
arch_dir="$(uname -m)-linux"
failures=0

compare() { # name, install root, sed script mapping the table's /usr paths
  grep -v '^[[:space:]]*\(#\|$\)' "$table" | sed -e "s/@vst3-arch@/$arch_dir/g" -e "$3" | sort > "$SCRATCH/$1.expected"
  (cd "$2" && find . \( -type f -o -type l \) | sed 's/^\.//' | sort) > "$SCRATCH/$1.actual"
  if diff -u "$SCRATCH/$1.expected" "$SCRATCH/$1.actual"; then
    echo "check-install: the $1 layout has the $(wc -l < "$SCRATCH/$1.actual") files expected"
  else
    echo "check-install: the $1 install differs from the table (- expected, + installed)"
    failures=$((failures + 1))
  fi
}

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/home"
cmake --install "$BUILD_DIR" --prefix "$SCRATCH/system" > "$SCRATCH/system.log"
compare system "$SCRATCH/system" 's|^/usr/|/|'
HOME="$SCRATCH/home" cmake --install "$BUILD_DIR" --prefix "$SCRATCH/home" > "$SCRATCH/user.log"
compare user "$SCRATCH/home" \
  's|^/usr/lib/vst3/|/.vst3/|; s|^/usr/lib/lv2/|/.lv2/|; s|^/usr/bin/|/.local/bin/|; s|^/usr/share/|/.local/share/|'

default_prefix=$(sed -n 's/^ *set(CMAKE_INSTALL_PREFIX "\(.*\)")$/\1/p' "$BUILD_DIR/cmake_install.cmake" | head -n1)
configured_home=$(sed -n 's/^ *set(HEFTWERK_USER_PREFIX "\(.*\)")$/\1/p' "$BUILD_DIR/cmake_install.cmake" | head -n1)
if [ -z "$default_prefix" ] || [ "$default_prefix" != "$configured_home" ]; then
  echo "check-install: the default prefix is '$default_prefix', not the home folder '$configured_home'"
  failures=$((failures + 1))
fi
rm -rf "$SCRATCH"
[ "$failures" -eq 0 ]
