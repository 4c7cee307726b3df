#!/usr/bin/env bash
# What the open window costs while nothing changes: the built Standalone on a
# virtual display of its own, with a scratch home folder, left untouched; the
# processor time it takes (user + system, from /proc) over a stretch of
# seconds, as a share of one core.
#
#   scripts/measure-idle.sh [--curve] [seconds] [core]
#
# --curve opens the level curve (a click on its switch) before measuring
# (SHOT=file.png keeps a picture of the window then). The program is
# pinned to one core (default: the last one); keep the machine otherwise idle.
# Needs Xvfb and xdotool (scripts/setup.sh installs them).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
APP="${APP:-$ROOT/build/Heftwerk_artefacts/Release/Standalone/Heftwerk}"
CURVE=""
if [ "${1:-}" = "--curve" ]; then CURVE=1; shift; fi
SECONDS_TO_MEASURE="${1:-30}"
CORE="${2:-$(( $(nproc) - 1 ))}"
[ -x "$APP" ] || { echo "measure-idle: no Standalone at $APP (build Heftwerk_Standalone)" >&2; exit 1; }

WORK="$(mktemp -d)"
DISPLAY_NUMBER=$(( 90 + RANDOM % 100 ))
XVFB_PID=""; APP_PID=""
cleanup()
{
    [ -n "$APP_PID" ] && kill -TERM "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb ":$DISPLAY_NUMBER" -screen 0 1600x1200x24 -noreset >/dev/null 2>&1 &
XVFB_PID=$!
sleep 1.5
DISPLAY=":$DISPLAY_NUMBER" HOME="$WORK" XDG_CONFIG_HOME="$WORK/.config" taskset -c "$CORE" "$APP" >/dev/null 2>&1 &
APP_PID=$!
sleep 6
if [ -n "$CURVE" ]; then
    # A click on the CURVE switch (the face's 648, 508, 88 x 34 at 100 %,
    # under the Standalone's title and notice bars).
    WINDOW="$(DISPLAY=":$DISPLAY_NUMBER" xdotool search --name Heftwerk | head -1)"
    DISPLAY=":$DISPLAY_NUMBER" xdotool mousemove --window "$WINDOW" 694 582 click 1
    DISPLAY=":$DISPLAY_NUMBER" xdotool mousemove 0 0
    sleep 3
    [ -n "${SHOT:-}" ] && DISPLAY=":$DISPLAY_NUMBER" import -window root "$SHOT"
fi
ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
before=$(ticks)
sleep "$SECONDS_TO_MEASURE"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$(( after - before )) -v hz="$hz" -v s="$SECONDS_TO_MEASURE" -v what="${CURVE:+with the level curve open}" \
    'BEGIN { printf "measure-idle: %d ticks in %d s %s: %.2f %% of a core\n", t, s, what, 100 * t / (hz * s) }'
