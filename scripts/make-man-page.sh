#!/usr/bin/env bash
# Writes a program's manual page from its --help with help2man:
#   make-man-page.sh PROGRAM "SUMMARY" VERSION OUTPUT.1
# The programs print "usage:" and then one indented line per form of the
# command, most with an explanation after a wide gap
# ("  heftwerk-render [options] INPUT OUTPUT      render one file").
# help2man takes the SYNOPSIS only from GNU's form ("Usage: program ..." with
# "  or:  program ..." lines), so it is given the help text with those lines
# put first, followed by the program's own text without its "usage:" line.
set -euo pipefail
program="$1"
summary="$2"
version="$3"
out="$4"
name=$(basename "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" --help > "$work/help"
awk -v n="$name" '
  /^usage:/ { inside = 1; next }
  inside && $1 == n {
    form = $0; sub(/^ +/, "", form); sub(/   +.*$/, "", form)
    print (count++ == 0 ? "Usage: " : "  or:  ") form
    next
  }
  { inside = 0 }' "$work/help" > "$work/gnu-help"
if [ ! -s "$work/gnu-help" ]; then
  echo "make-man-page: $name --help shows no usage: block" >&2
  exit 1
fi
echo >> "$work/gnu-help"
grep -v '^usage:' "$work/help" >> "$work/gnu-help"

# help2man runs a program of the same name that prints the text above.
mkdir "$work/bin"
printf '#!/bin/sh\ncat "%s"\n' "$work/gnu-help" > "$work/bin/$name"
chmod +x "$work/bin/$name"
help2man --no-info --version-string="$version" --name="$summary" --output="$out" "$work/bin/$name"
